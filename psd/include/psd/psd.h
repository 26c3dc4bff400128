// psd.h: a reader of layered PSD documents (version 1, big-endian throughout).
//
// Usage: psd::PsdDocument doc; std::string why; if (psd::readPsd(bytes, doc, &why)) ...
//
// What is kept: the header, the colour table of indexed documents, the image resources,
// the layers (name, bounds, mask bounds, channels with their pixels) and the merged
// image. Pixels are kept as samples, one row after another, top down: one byte per
// sample at depth 8, two (most significant first, as stored) at depth 16, and at depth 1
// one byte per pixel holding the bit as stored (0 or 1; 1 is black in the format).
//
// Failure: any check that fails, and any data that run out, end the read with false and
// a reason in *error; the document is then left empty. No allocation is made that the
// input cannot justify: a channel's pixel buffer is only allocated once its stored data
// are known to be large enough to fill it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace psd {

// Header limits.
inline constexpr unsigned kMaxChannels = 24;
inline constexpr std::uint32_t kMaxSize = 30000;
// Layer rectangles may lie partly outside the canvas but no side may exceed this.
inline constexpr std::int64_t kMaxLayerSide = 300000;

enum ColourMode : std::uint16_t {
  kModeBitmap = 0,
  kModeGrey = 1,
  kModeIndexed = 2,
  kModeRgb = 3,
  kModeCmyk = 4,
  kModeMultichannel = 7,
  kModeDuotone = 8,
  kModeLab = 9,
};

// Identifiers of layer channels.
inline constexpr std::int16_t kChannelTransparency = -1;
inline constexpr std::int16_t kChannelUserMask = -2;
inline constexpr std::int16_t kChannelRealUserMask = -3;

// Resource holding the alpha channels' names (a sequence of length-prefixed texts).
inline constexpr std::uint16_t kResourceAlphaNames = 1006;

struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  std::vector<std::uint8_t> data;
};

// Where a layer channel's stored data (compression word, row lengths, rows) lie in the
// document's source, for pixels decoded on demand (PsdDocument::decodeLayer).
struct PsdPackedData {
  bool pending = false; // not decoded yet
  std::size_t offset = 0, length = 0;
};

// The bytes behind pending layer pixels: a view of the whole file. `fetch`, when set,
// must be called for a range before it is used (a document opened from a file reads
// the layers' channel data only when they are shown); it answers false when the file
// no longer holds what was opened.
struct PsdSource {
  std::shared_ptr<const void> owner; // keeps `bytes` alive
  std::span<const std::uint8_t> bytes;
  std::function<bool(std::size_t offset, std::size_t length)> fetch;
};

// One plane of samples (see the header comment for the layout).
struct PsdChannel {
  std::int16_t id = 0; // layer channels: 0.. colour, -1 transparency, -2 user mask
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> samples; // empty while packed.pending
  PsdPackedData packed;
  bool damaged = false; // its stored data could not be decoded (it is left empty)
};

struct PsdRect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint32_t width() const { return right > left ? std::uint32_t(right - left) : 0; }
  std::uint32_t height() const { return bottom > top ? std::uint32_t(bottom - top) : 0; }
};

struct PsdLayer {
  std::string name; // as stored (the Pascal name; no text encoding applied)
  PsdRect bounds;
  PsdRect maskBounds; // all zero when the layer has no mask
  std::vector<PsdChannel> channels;
  const PsdChannel* channel(std::int16_t id) const; // null when absent
};

struct PsdDocument {
  std::uint16_t channelCount = 0;
  std::uint32_t width = 0, height = 0;
  std::uint16_t depth = 0;      // 1, 8 or 16
  std::uint16_t colourMode = 0; // ColourMode
  bool hasColourTable = false;
  std::array<std::array<std::uint8_t, 3>, 256> colourTable{}; // red, green, blue
  std::vector<PsdResource> resources;
  bool mergedTransparency = false; // the stored layer count was negative
  std::vector<PsdLayer> layers;
  std::vector<PsdChannel> merged; // channelCount planes of width x height

  // Bytes per stored sample of a channel (2 at depth 16, else 1).
  unsigned bytesPerSample() const { return depth == 16 ? 2 : 1; }
  const PsdResource* resource(std::uint16_t id) const; // the first with that id, or null
  // The alpha channels' names from resource 1006 (empty when there is none).
  std::vector<std::string> alphaNames() const;

  // Decodes the pixels of a layer read with deferLayerPixels (nothing to do for one
  // already decoded). False when a channel's data are not there any more, are cut
  // short or do not fill it: that channel is then left empty (size 0), the others keep
  // their pixels.
  bool decodeLayer(std::size_t index, std::uint64_t parallelThreshold = 1u << 20);
  bool layerPending(std::size_t index) const;

  // The bytes the document was read from, kept while layer pixels are pending.
  std::shared_ptr<PsdSource> source;
};

struct PsdReadOptions {
  // Decode channels on several threads once the document has at least this many
  // samples in all (0: always on one thread).
  std::uint64_t parallelThreshold = 1u << 20;
  // Leave layer channels packed until PsdDocument::decodeLayer (only where the reader
  // is given shared bytes to keep, or reads the file itself): the layer records and
  // the sections' sizes are still checked while reading, so opening a large document
  // costs only its merged image.
  bool deferLayerPixels = false;
  // Reading a file with deferred pixels: how much of the layer section is read at
  // first in the hope that it holds every layer record (else all of it is read).
  std::size_t firstRecordBytes = std::size_t{1} << 20;
};

// Reads a whole document from memory. False with *error on any failure.
bool readPsd(std::span<const std::uint8_t> bytes, PsdDocument& doc, std::string* error = nullptr,
             const PsdReadOptions& options = {});
// Reads from bytes the document may keep (for deferred layer pixels).
bool readPsd(std::shared_ptr<const std::vector<std::uint8_t>> bytes, PsdDocument& doc,
             std::string* error = nullptr, const PsdReadOptions& options = {});
// Reads a file; *error names it. With deferLayerPixels only the header, the layer
// records and the merged image are read from the file at first; each layer's channel
// data are read when PsdDocument::decodeLayer needs them (and refused then if the file
// has changed since).
bool readPsdFile(const std::filesystem::path& path, PsdDocument& doc, std::string* error = nullptr,
                 const PsdReadOptions& options = {});

// PackBits (the format's RLE) of one row: fills exactly out.size() bytes from `in`.
// Control n < 128 copies n+1 bytes, n > 128 repeats the next byte 257-n times, 128 is
// skipped. False when the input runs out or a run passes the row's end.
bool unpackBitsRow(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

} // namespace psd
