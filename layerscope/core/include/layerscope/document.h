// document.h: the viewer's document and what a view shows of it, without Qt.
//
// A document is a file read either as a PSD document or as an IFF image (in that
// order). A view picks a layer entry and a channel entry from the lists below and
// shows the bitmap made from them. Entry indices are positions in those lists:
// layer 0 is "Image", channel 0 is "Composite".
//
//   Document doc; if (!openDocument(path, doc, &why)) ...
//   auto layers = layerEntries(doc);          // "Image", "Mip Map 1" ... or layer names
//   auto channels = channelEntries(doc, 0);   // "Composite", ...
//   Bitmap b = makeBitmap(doc, 0, 0);         // b.valid() false: nothing to show
#pragma once

#include "iff/iff.h"
#include "psd/psd.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace layerscope {

enum class DocumentKind { Iff = 0, Psd = 1, Unreadable = 2 };

struct Document {
  DocumentKind kind = DocumentKind::Unreadable;
  iff::IffFile iff;
  psd::PsdDocument psd;
  std::string fileName;
};

// Reads the file as PSD, else as IFF. False (kind Unreadable) with *error naming the
// file when neither reads it.
bool openDocument(const std::filesystem::path& path, Document& doc, std::string* error = nullptr);
bool openDocument(std::span<const std::uint8_t> bytes, const std::string& name, Document& doc,
                  std::string* error = nullptr);

// The layer list: "Image", then "Mip Map %u" for levels 1..N of an IFF file's CONT
// count, or one entry per PSD layer (its name, "Layer %u" when empty or blanks only).
std::vector<std::string> layerEntries(const Document& doc);
// The channel list for a layer entry.
std::vector<std::string> channelEntries(const Document& doc, int layer);
// The zoom a layer entry is shown at: 2^k for mip level k, else 1.
double zoomForLayer(const Document& doc, int layer);

// What a view shows: packed RGB, 3 bytes per pixel, rows top down. paletteSize is the
// number of palette entries the picture is drawn through (0 for true colour).
struct Bitmap {
  std::uint32_t width = 0, height = 0;
  std::uint32_t paletteSize = 0;
  std::vector<std::uint8_t> rgb;
  bool valid() const { return width > 0 && height > 0 && !rgb.empty(); }
};

// The bitmap of a layer and channel entry; invalid when the selection cannot be shown
// (missing chunks, indices beyond the palette, data that run out, an unsupported
// colour mode, a failed S3TC decode, an entry beyond the lists).
// A PSD layer's pixels are decoded here on first use (opening a file decodes only
// the merged image), hence the document is not const.
Bitmap makeBitmap(Document& doc, int layer, int channel);

// "%ux%ux%u" (width, height, palette size), or "<invalid bitmap>".
std::string infoText(const Bitmap& bitmap);
inline constexpr const char* kInfoTextSizing = "1024x1024x1048576";

// The picture the game's bitmap reader would choose from an IFF document (the size
// limit applies as in that reader), alpha-blended over a grey checkerboard of 8-pixel
// squares. Invalid for other documents or when that picture cannot be decoded.
Bitmap gameView(const Document& doc);

// The picture the game's bitmap reader would choose from IFF bytes, as straight RGBA
// (rows top down): what desktop image readers and thumbnails show. `error` says why
// there is none.
struct RgbaPicture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool hasAlpha = false;
  std::string error;
  bool ok() const { return error.empty() && width > 0 && height > 0; }
};
RgbaPicture decodeGamePicture(std::span<const std::uint8_t> bytes, const std::string& name);

// One row of the chunk tree: depth (0 for the top chunk), identifier, container type
// (empty for data chunks), data length, offset of the chunk's header in the file, and
// whether no chunk kind is registered for it (kept as opaque bytes).
struct ChunkRow {
  int depth = 0;
  std::string id;
  std::string type;
  std::uint32_t size = 0;
  std::uint64_t offset = 0;
  bool opaque = false;
};
std::vector<ChunkRow> chunkTree(const Document& doc);

} // namespace layerscope
