// texture_numbers.cpp: texture numbers through the document's image-name list
// (BMPNAMES): a match by base file name, or a new entry for a KIG image below the
// game's graphics folder.
#include "kif/document.h"
#include "kif/object.h"
#include "kif_exp/mesh_convert.h"
#include "kif_exp/messages.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace kif_exp {

namespace {

std::string withSlashes(std::string_view path) {
  std::string s{path};
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

} // namespace

TextureNumbering::TextureNumbering(kif::KifDocument& document, std::string graphicsDir,
                                   bool allowAdd)
    : m_document{document}, m_graphicsDir{withSlashes(graphicsDir)}, m_allowAdd{allowAdd} {
  while (m_graphicsDir.size() > 1 && m_graphicsDir.back() == '/') m_graphicsDir.pop_back();
}

kif::BmpNamesChunk* TextureNumbering::list(bool create) {
  // The list lives in the environment (KORENVDT) or, in older files, at the top.
  auto* env = m_document.findChildAs<kif::KifGroupChunk>("KORENVDT");
  if (env)
    if (auto* l = env->findChildAs<kif::BmpNamesChunk>(kif::BmpNamesChunk::kId)) return l;
  if (auto* l = m_document.findChildAs<kif::BmpNamesChunk>(kif::BmpNamesChunk::kId)) return l;
  if (!create || !m_allowAdd) return nullptr;
  // A list kept opaque (malformed) is left alone rather than shadowed by a second one.
  if ((env && env->findChild(kif::BmpNamesChunk::kId)) ||
      m_document.findChild(kif::BmpNamesChunk::kId))
    return nullptr;
  return new kif::BmpNamesChunk(env ? env : static_cast<kif::KifGroupChunk*>(&m_document));
}

int TextureNumbering::numberFor(TextureRecord& texture) {
  if (texture.looked) return texture.number;
  if (m_allowAdd) texture.looked = true;
  texture.number = -1;
  const std::string base = baseFileName(texture.path);
  if (kif::BmpNamesChunk* names = list(false)) {
    for (const auto& e : names->entries) {
      if (!equalNoCase(baseFileName(e.name), base)) continue;
      texture.number = static_cast<int>(e.imageNumber);
      // An image not found here still gets its texel size from the list.
      if (texture.width <= 0 || texture.height <= 0) {
        texture.width = static_cast<int>(e.imageSize & 0xFFFF);
        texture.height = static_cast<int>(e.imageSize >> 16);
      }
      return texture.number;
    }
  }
  const std::string path = withSlashes(texture.path);
  const std::size_t g = m_graphicsDir.size();
  const bool kig = path.size() > 4 && equalNoCase(path.substr(path.size() - 4), ".kig");
  const bool below =
      path.size() > g + 1 && equalNoCase(path.substr(0, g), m_graphicsDir) && path[g] == '/';
  if (!kig || !below || texture.width <= 0 || texture.height <= 0 || texture.width > 0xFFFF ||
      texture.height > 0xFFFF || !m_allowAdd)
    return -1;
  kif::BmpNamesChunk* names = list(true);
  if (!names) return -1;
  const std::uint32_t number = names->addImage(platform::toStoredPath(path.substr(g + 1)),
                                               static_cast<std::uint16_t>(texture.width),
                                               static_cast<std::uint16_t>(texture.height));
  kif::BmpNamesChunk::Entry& e = names->entries.back();
  e.flags = kNewImageFlags;
  e.packed = (names->currentVersion() << 8) & 0xFFFFFu;
  e.value = kNewImageValue;
  texture.number = static_cast<int>(number);
  return texture.number;
}

} // namespace kif_exp
