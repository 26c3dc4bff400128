// md5.h: MD5 message digest (RFC 1321), used for the 64-bit object identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kif {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(std::span<const std::uint8_t> bytes);
Md5Digest md5(std::string_view text);
// Lower-case hex of a digest.
std::string md5Hex(const Md5Digest& digest);

} // namespace kif
