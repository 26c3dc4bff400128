// bitmap.cpp: the bitmap manager's image information and the built-in header reader.
#include "maxhost/bitmap.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/paths.h"

// The reader is compiled here with internal linkage, so another library that also
// builds the stb image reader does not clash with this one at link time.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace maxhost {

namespace {

std::string lowerExtension(std::string_view ext) {
  std::string out;
  if (!ext.empty() && ext.front() != '.') out.push_back('.');
  for (char c : ext) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The existing file a stored or host name points at, if any.
std::optional<std::filesystem::path> findImageFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const std::filesystem::path path{platform::toHostPath(name)};
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return path;
  // Absolute names are matched from the file system root, relative ones from the
  // working directory.
  if (auto found = platform::resolveCaseInsensitive(".", name);
      found && std::filesystem::is_regular_file(*found, ec))
    return found;
  return std::nullopt;
}

} // namespace

bool readImageInfoBuiltIn(BitmapInfo& info) {
  std::FILE* file = std::fopen(info.Name().c_str(), "rb");
  if (file == nullptr) return false;
  int w = 0, h = 0, comp = 0;
  const int ok = stbi_info_from_file(file, &w, &h, &comp);
  std::fclose(file);
  if (ok == 0 || w <= 0 || h <= 0) return false;
  info.SetWidth(w);
  info.SetHeight(h);
  return true;
}

bool BitmapManager::GetImageInfo(BitmapInfo& info) const {
  info.SetWidth(0);
  info.SetHeight(0);
  const auto path = findImageFile(info.Name());
  if (!path) return false;
  ImageInfoReader reader;
  {
    std::lock_guard lock{m_mutex};
    const auto it = m_readers.find(lowerExtension(path->extension().string()));
    if (it != m_readers.end()) reader = it->second;
  }
  BitmapInfo probe;
  probe.SetName(path->string());
  const bool ok = reader ? reader(probe) : readImageInfoBuiltIn(probe);
  if (!ok || probe.Width() <= 0 || probe.Height() <= 0) return false;
  info.SetWidth(probe.Width());
  info.SetHeight(probe.Height());
  return true;
}

void BitmapManager::registerReader(std::string_view extension, ImageInfoReader reader) {
  std::lock_guard lock{m_mutex};
  const std::string key = lowerExtension(extension);
  if (reader)
    m_readers[key] = std::move(reader);
  else
    m_readers.erase(key);
}

BitmapManager& TheManager() {
  static BitmapManager manager;
  return manager;
}

} // namespace maxhost
