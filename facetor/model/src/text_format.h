// text_format.h: printf-style formatting into a std::string (message-box texts).
#pragma once

#include <string>

namespace facetor::detail {
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace facetor::detail
