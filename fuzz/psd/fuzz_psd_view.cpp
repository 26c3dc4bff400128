// Fuzz target: a file opened as the viewer opens it (PSD, else IFF), then every layer
// and channel entry made into a bitmap, the game's picture and the chunk tree.
#include "layerscope/document.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  layerscope::Document doc;
  if (!layerscope::openDocument(std::span<const std::uint8_t>(data, size), "fuzz", doc)) return 0;
  const auto layers = layerscope::layerEntries(doc);
  for (std::size_t l = 0; l < layers.size() && l < 16; ++l) {
    const auto channels = layerscope::channelEntries(doc, static_cast<int>(l));
    for (std::size_t c = 0; c <= channels.size(); ++c)
      layerscope::makeBitmap(doc, static_cast<int>(l), static_cast<int>(c));
  }
  layerscope::gameView(doc);
  layerscope::chunkTree(doc);
  return 0;
}
