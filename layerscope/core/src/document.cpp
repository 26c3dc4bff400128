// document.cpp: opening, the layer and channel lists, and the bitmap of a selection.
#include "layerscope/document.h"

#include "iff/ilbm.h"
#include "iff/image.h"
#include "kig_bmi/kig_bmi.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/parallel.h"

#include <algorithm>
#include <cstdio>

namespace layerscope {

namespace {

// `shared`, when given, holds `bytes`: a PSD document then keeps them and decodes its
// layers' pixels only when they are shown.
bool openBytes(std::span<const std::uint8_t> bytes,
               std::shared_ptr<const std::vector<std::uint8_t>> shared, const std::string& name,
               Document& doc, std::string* error) {
  // The document is reset first, so whichever reader fails partway, a failed open leaves kind
  // Unreadable and an empty IFF tree.
  doc.kind = DocumentKind::Unreadable;
  doc.fileName = name;
  doc.iff.setTop({});
  std::string psdWhy;
  psd::PsdReadOptions options;
  options.deferLayerPixels = true;
  // With `shared`, the PSD reader gets owned bytes together with deferLayerPixels; the span
  // overload is called without options.
  if (shared ? psd::readPsd(shared, doc.psd, &psdWhy, options)
             : psd::readPsd(bytes, doc.psd, &psdWhy)) {
    doc.kind = DocumentKind::Psd;
    return true;
  }
  // Chunk kinds are registered before loading so that ILBM chunks parse as known kinds; chunks of
  // unregistered kinds show as opaque in the chunk tree.
  iff::registerIlbmChunkKinds();
  if (doc.iff.load(bytes, name)) {
    doc.kind = DocumentKind::Iff;
    return true;
  }
  // A partially built tree from the failed IFF load is discarded.
  doc.iff.setTop({});
  if (error) {
    // A file that starts like a PSD document is reported with the PSD reader's reason.
    const bool looksPsd = bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' &&
                          bytes[2] == 'P' && bytes[3] == 'S';
    *error = name + ": " +
             (looksPsd ? psdWhy : std::string("neither a PSD document nor a readable IFF image"));
  }
  return false;
}

} // namespace

bool openDocument(std::span<const std::uint8_t> bytes, const std::string& name, Document& doc,
                  std::string* error) {
  return openBytes(bytes, nullptr, name, doc, error);
}

bool openDocument(const std::filesystem::path& path, Document& doc, std::string* error) {
  doc.kind = DocumentKind::Unreadable;
  doc.fileName = path.string();
  doc.iff.setTop({});
  // A PSD document is read in parts: its layers' channel data stay in the file until
  // a layer is shown.
  std::string psdWhy;
  psd::PsdReadOptions options;
  options.deferLayerPixels = true;
  // The PSD reader is tried on the path first, so a PSD document needs no whole-file buffer. Only
  // when that read fails are all bytes read and handed to openBytes, which tries PSD once more on
  // the buffer and then IFF; the reason from this first attempt is discarded.
  if (psd::readPsdFile(path, doc.psd, &psdWhy, options)) {
    doc.kind = DocumentKind::Psd;
    return true;
  }
  std::string why;
  const auto bytes = platform::readWholeFile(path, &why);
  if (!bytes) {
    // A read failure hands on the file reader's own message unchanged.
    if (error) *error = why;
    return false;
  }
  return openBytes(*bytes, nullptr, path.string(), doc, error);
}

namespace {

std::string numbered(const char* prefix, unsigned v) {
  return prefix + std::to_string(v);
}

bool blanksOnly(const std::string& s) {
  // all_of is true for an empty string, so empty and all-space names take the same path. Only the
  // space character counts as a blank, not tabs.
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// The colour channels' names of a PSD colour mode.
std::vector<std::string> modeChannelNames(std::uint16_t mode) {
  switch (mode) {
  case psd::kModeBitmap:
  case psd::kModeGrey:
  case psd::kModeDuotone:
    return {"Black"};
  case psd::kModeIndexed:
    return {"Index"};
  case psd::kModeRgb:
    return {"Red", "Green", "Blue"};
  case psd::kModeCmyk:
    return {"Cyan", "Magenta", "Yellow", "Black"};
  case psd::kModeLab:
    return {"Lightness", "a", "b"};
  default:
    // Other modes give no colour names, so all of their channels are numbered in channelEntries.
    return {};
  }
}

const char* layerChannelName(std::int16_t id) {
  // Identifiers 0..2 are named Red, Green and Blue whatever the document's colour mode.
  switch (id) {
  case 0:
    return "Red";
  case 1:
    return "Green";
  case 2:
    return "Blue";
  case psd::kChannelUserMask:
    return "User Mask";
  case psd::kChannelTransparency:
    return "Transparency";
  default:
    return "Unknown";
  }
}

iff::IlbmPicture iffPicture(const Document& doc, int layer) {
  // Layer entry 0 (or a negative one) is the picture choosePicture selects; entry k is mip level
  // k.
  if (layer <= 0) return iff::choosePicture(doc.iff);
  return iff::chooseMipLevel(doc.iff, static_cast<unsigned>(layer));
}

} // namespace

std::vector<std::string> layerEntries(const Document& doc) {
  std::vector<std::string> entries{"Image"};
  if (doc.kind == DocumentKind::Iff) {
    // One entry per mip level of the CONT count: a count of 3 gives "Image", "Mip Map 1", "Mip Map
    // 2", "Mip Map 3".
    if (const auto* cont = iff::findMipContents(doc.iff))
      for (unsigned k = 1; k <= cont->count; ++k) entries.push_back(numbered("Mip Map ", k));
  } else if (doc.kind == DocumentKind::Psd) {
    for (std::size_t i = 0; i < doc.psd.layers.size(); ++i) {
      const std::string& name = doc.psd.layers[i].name;
      // The fallback name uses the 0-based layer index, while its entry position is index + 1: the
      // first unnamed layer is "Layer 0" at entry 1.
      entries.push_back(blanksOnly(name) ? numbered("Layer ", static_cast<unsigned>(i)) : name);
    }
  }
  return entries;
}

std::vector<std::string> channelEntries(const Document& doc, int layer) {
  std::vector<std::string> entries{"Composite"};
  if (doc.kind == DocumentKind::Iff) {
    const auto pic = iffPicture(doc, layer);
    // "Alpha" sits at entry 1, matching iffBitmap's treatment of channel 1.
    if (pic.found() && iff::pictureHasAlpha(pic)) entries.push_back("Alpha");
  } else if (doc.kind == DocumentKind::Psd) {
    const psd::PsdDocument& p = doc.psd;
    if (layer <= 0) {
      const auto colour = modeChannelNames(p.colourMode);
      entries.insert(entries.end(), colour.begin(), colour.end());
      const auto names = p.alphaNames();
      // Channels past the colour names are extra channels named from alphaNames by j. For example,
      // RGB with channelCount 5 and one name "Sel" gives Composite, Red, Green, Blue, Sel, Channel
      // 4; the first name gets a "*" prefix when the merged image has transparency.
      for (unsigned c = static_cast<unsigned>(colour.size()); c < p.channelCount; ++c) {
        const std::size_t j = c - colour.size();
        if (j < names.size())
          entries.push_back((j == 0 && p.mergedTransparency ? "*" : "") + names[j]);
        else
          entries.push_back(numbered("Channel ", c));
      }
    } else if (static_cast<std::size_t>(layer) <= p.layers.size()) {
      const auto& channels = p.layers[static_cast<std::size_t>(layer - 1)].channels;
      for (std::size_t i = 0; i < channels.size(); ++i)
        entries.push_back(numbered("", static_cast<unsigned>(i)) + ": " +
                          layerChannelName(channels[i].id));
    }
  }
  return entries;
}

double zoomForLayer(const Document& doc, int layer) {
  // Mip level k is shown at 2^k, so layer 2 gives 4.0. The bound below 31 keeps the shift within
  // 32 bits; PSD layers and entry 0 give 1.
  if (doc.kind == DocumentKind::Iff && layer > 0 && layer < 31) return double(1u << layer);
  return 1.0;
}

std::string infoText(const Bitmap& bitmap) {
  if (!bitmap.valid()) return "<invalid bitmap>";
  char buf[64];
  // For example, a 640 by 480 picture drawn through 256 palette entries gives "640x480x256".
  std::snprintf(buf, sizeof buf, "%ux%ux%u", bitmap.width, bitmap.height, bitmap.paletteSize);
  return buf;
}

namespace {

Bitmap blank(std::uint32_t w, std::uint32_t h, std::uint32_t palette) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.paletteSize = palette;
  // Widening to size_t before multiplying keeps w*h*3 from overflowing 32 bits on large pictures.
  platform::resizeLarge(b.rgb, std::size_t{w} * h * 3);
  return b;
}

// Sample i of a channel as an 8-bit value: the high byte at depth 16 (the low byte for
// indices), the stored bit at depth 1. Missing samples are 0.
struct SampleSource {
  const psd::PsdChannel* channel = nullptr;
  unsigned bytes = 1;
  bool lowByte = false;
  std::uint8_t operator()(std::size_t i) const {
    if (!channel) return 0;
    // With 2-byte samples, sample i occupies bytes 2i and 2i+1: i = 3 reads byte 6, or byte 7 for
    // indices.
    const std::size_t at = i * bytes + (bytes == 2 && lowByte ? 1 : 0);
    // Reads past the end give 0, so a short plane draws as black instead of reading out of range.
    return at < channel->samples.size() ? channel->samples[at] : 0;
  }
};

// Pixels of a set of planes sharing a size, by the document's colour mode (`mode`;
// grey planes for 1-bit documents go through white for 0 and black for 1, the
// format's meaning of the bit).
Bitmap colourBitmap(const psd::PsdDocument& p, std::uint32_t w, std::uint32_t h,
                    const psd::PsdChannel* const* planes, unsigned planeCount) {
  const unsigned bytes = p.bytesPerSample();
  auto src = [&](unsigned k, bool low = false) {
    // A plane index at or beyond planeCount gives a source with no channel, which yields 0 for
    // every sample.
    return SampleSource{k < planeCount ? planes[k] : nullptr, bytes, low};
  };
  const std::size_t n = std::size_t{w} * h;
  switch (p.colourMode) {
  case psd::kModeBitmap:
  case psd::kModeGrey:
  case psd::kModeDuotone: {
    // The palette size is 2 for 1-bit pictures and 256 for deeper grey pictures.
    Bitmap b = blank(w, h, p.depth == 1 ? 2 : 256);
    const auto s = src(0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t v = p.depth == 1 ? (s(i) ? 0 : 255) : s(i);
      b.rgb[3 * i] = b.rgb[3 * i + 1] = b.rgb[3 * i + 2] = v;
    }
    return b;
  }
  case psd::kModeIndexed: {
    Bitmap b = blank(w, h, 256);
    // Indices read the low byte, so they always fall within 0..255.
    const auto s = src(0, true);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = p.colourTable[s(i)];
      std::copy(e.begin(), e.end(), b.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    return b;
  }
  case psd::kModeRgb: {
    Bitmap b = blank(w, h, 0);
    const auto r = src(0), g = src(1), bl = src(2);
    // The fast path needs 8-bit samples and three non-null planes of exactly n samples each.
    // Anything else goes through SampleSource, with bounds checks and zeros for missing data.
    const bool whole = bytes == 1 && planeCount >= 3 &&
                       std::all_of(planes, planes + 3, [n](const psd::PsdChannel* c) {
                         return c && c->samples.size() == n;
                       });
    // The common case (8-bit, every plane there) straight from the planes, on every
    // hardware thread for large pictures.
    platform::forRanges(n, std::size_t{1} << 18, [&](std::size_t begin, std::size_t end) {
      std::uint8_t* out = b.rgb.data() + 3 * begin;
      if (whole) {
        const std::uint8_t *pr = planes[0]->samples.data(), *pg = planes[1]->samples.data(),
                           *pb = planes[2]->samples.data();
        for (std::size_t i = begin; i < end; ++i, out += 3) {
          out[0] = pr[i];
          out[1] = pg[i];
          out[2] = pb[i];
        }
        return;
      }
      for (std::size_t i = begin; i < end; ++i, out += 3) {
        out[0] = r(i);
        out[1] = g(i);
        out[2] = bl(i);
      }
    });
    return b;
  }
  case psd::kModeCmyk: {
    // Stored CMYK samples are 255 minus the ink, so each colour is the product of its
    // stored sample and the stored black.
    Bitmap b = blank(w, h, 0);
    const auto c = src(0), m = src(1), y = src(2), k = src(3);
    for (std::size_t i = 0; i < n; ++i) {
      // Without a fourth plane, black reads as 255, meaning no black ink. For example, c = 200 and
      // k = 128 give (25600 + 127) / 255 = 100.
      const unsigned kk = planeCount > 3 ? k(i) : 255u;
      b.rgb[3 * i] = static_cast<std::uint8_t>((c(i) * kk + 127) / 255);
      b.rgb[3 * i + 1] = static_cast<std::uint8_t>((m(i) * kk + 127) / 255);
      b.rgb[3 * i + 2] = static_cast<std::uint8_t>((y(i) * kk + 127) / 255);
    }
    return b;
  }
  default:
    return {}; // multichannel and Lab: nothing to show
  }
}

Bitmap greyBitmap(const psd::PsdDocument& p, const psd::PsdChannel& c) {
  // A channel without size or samples has nothing to show.
  if (c.width == 0 || c.height == 0 || c.samples.empty()) return {};
  Bitmap b = blank(c.width, c.height, p.depth == 1 ? 2 : 256);
  const SampleSource s{&c, p.bytesPerSample(), false};
  for (std::size_t i = 0, n = std::size_t{c.width} * c.height; i < n; ++i) {
    const std::uint8_t v = p.depth == 1 ? (s(i) ? 0 : 255) : s(i);
    b.rgb[3 * i] = b.rgb[3 * i + 1] = b.rgb[3 * i + 2] = v;
  }
  return b;
}

Bitmap psdBitmap(const psd::PsdDocument& p, int layer, int channel) {
  if (channel < 0) return {};
  if (layer <= 0) {
    if (channel == 0) {
      std::vector<const psd::PsdChannel*> planes;
      // The merged planes go in stored order, so colourBitmap takes the first ones as the mode's
      // colour channels.
      for (const auto& c : p.merged) planes.push_back(&c);
      return colourBitmap(p, p.width, p.height, planes.data(),
                          static_cast<unsigned>(planes.size()));
    }
    // Entry c maps to merged[c-1]: in an RGB document, entry 4 is merged[3], the first extra
    // channel, matching channelEntries.
    const std::size_t k = static_cast<std::size_t>(channel - 1);
    if (k >= p.merged.size()) return {};
    return greyBitmap(p, p.merged[k]);
  }
  if (static_cast<std::size_t>(layer) > p.layers.size()) return {};
  const psd::PsdLayer& l = p.layers[static_cast<std::size_t>(layer - 1)];
  if (channel == 0) {
    // The layer's bounds fix the size; an empty layer has nothing to show.
    const std::uint32_t w = l.bounds.width(), h = l.bounds.height();
    if (w == 0 || h == 0) return {};
    // Colour channels by identifier; a layer's channels are drawn in the document's
    // colour mode, so a grey layer shows grey.
    const psd::PsdChannel* planes[4] = {l.channel(0), l.channel(1), l.channel(2), l.channel(3)};
    for (auto& c : planes) {
      if (c && c->damaged) return {}; // not an empty plane: its data are unreadable
      // A plane whose size differs from the bounds is dropped and reads as zeros rather than being
      // drawn misaligned.
      if (c && (c->width != w || c->height != h)) c = nullptr;
    }
    return colourBitmap(p, w, h, planes, 4);
  }
  const std::size_t k = static_cast<std::size_t>(channel - 1);
  if (k >= l.channels.size()) return {};
  return greyBitmap(p, l.channels[k]);
}

Bitmap iffBitmap(const Document& doc, int layer, int channel) {
  const auto pic = iffPicture(doc, layer);
  if (!pic.found() || channel < 0) return {};
  const bool alpha = channel == 1;
  // Only channel entries 0 and 1 exist, and entry 1 only when the picture has alpha.
  if (channel > 1 || (alpha && !iff::pictureHasAlpha(pic))) return {};
  Bitmap b;
  if (pic.body && !alpha) {
    // A body is drawn through the palette, so it needs both a header and a palette.
    if (!pic.header || !pic.palette) return {};
    if (!iff::decodeBodyRgb(pic, b.rgb)) return {};
    b.width = pic.header->width;
    b.height = pic.header->height;
    b.paletteSize = static_cast<std::uint32_t>(pic.palette->entries.size());
    // The decoded buffer must match the header's dimensions exactly, or the picture is refused.
    if (b.rgb.size() != std::size_t{b.width} * b.height * 3) return {};
    return b;
  }
  const iff::DecodedImage img =
      iff::decodePicture(pic, alpha ? iff::Channel::Alpha : iff::Channel::Composite);
  if (!img.ok() || img.width == 0 || img.height == 0) return {};
  b.width = img.width;
  b.height = img.height;
  // A palette size is reported only for pictures with a body; others count as true colour.
  b.paletteSize = pic.body ? img.paletteSize : 0;
  b.rgb.resize(std::size_t{img.width} * img.height * 3);
  for (std::size_t i = 0, n = std::size_t{img.width} * img.height; i < n; ++i)
    for (int c = 0; c < 3; ++c) b.rgb[3 * i + c] = img.rgba[4 * i + c];
  return b;
}

} // namespace

Bitmap makeBitmap(Document& doc, int layer, int channel) {
  try {
    if (doc.kind == DocumentKind::Psd) {
      // A layer's pixels are decoded before it is drawn, because opening decodes only the merged
      // image.
      if (layer > 0) doc.psd.decodeLayer(static_cast<std::size_t>(layer - 1));
      return psdBitmap(doc.psd, layer, channel);
    }
    if (doc.kind == DocumentKind::Iff) return iffBitmap(doc, layer, channel);
  } catch (const std::bad_alloc&) {
  }
  return {};
}

namespace {

iff::DecodedImage decodeGame(const iff::IffFile& file, std::string* error) {
  std::uint32_t fullWidth = 0, fullHeight = 0;
  const auto pic =
      kig_bmi::choosePluginPicture(file, kig_bmi::DecodeOptions{}, fullWidth, fullHeight, error);
  if (!pic.found()) {
    iff::DecodedImage none;
    // With no error string (gameView passes none), or an empty one, the message is "no picture".
    none.error = error && !error->empty() ? *error : "no picture";
    return none;
  }
  return iff::decodePicture(pic, iff::Channel::Composite);
}

} // namespace

RgbaPicture decodeGamePicture(std::span<const std::uint8_t> bytes, const std::string& name) {
  RgbaPicture out;
  try {
    // Registration comes before loading, as in openBytes.
    iff::registerIlbmChunkKinds();
    iff::IffFile file;
    if (!file.load(bytes, name)) {
      out.error = name + ": not a readable IFF image";
      return out;
    }
    std::string why;
    iff::DecodedImage img = decodeGame(file, &why);
    if (!img.ok()) {
      out.error = name + ": " + img.error;
      return out;
    }
    out.width = img.width;
    out.height = img.height;
    out.hasAlpha = img.hasAlpha;
    out.rgba = std::move(img.rgba);
  } catch (const std::bad_alloc&) {
    // The whole result is reset so that no partial pixels survive next to the message.
    out = {};
    out.error = name + ": not enough memory";
  }
  return out;
}

Bitmap gameView(const Document& doc) {
  if (doc.kind != DocumentKind::Iff) return {};
  const iff::DecodedImage img = decodeGame(doc.iff, nullptr);
  if (!img.ok() || img.width == 0 || img.height == 0) return {};
  Bitmap b = blank(img.width, img.height, 0);
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const std::size_t i = std::size_t{y} * img.width + x;
      // The squares alternate every 8 pixels: pixel (9, 3) gives 1 + 0 = 1, odd, so 0x99; pixel
      // (3, 3) gives 0xCC.
      const unsigned back = ((x / 8) + (y / 8)) % 2 ? 0x99 : 0xCC;
      const unsigned a = img.rgba[4 * i + 3];
      for (int c = 0; c < 3; ++c)
        b.rgb[3 * i + c] =
            static_cast<std::uint8_t>((img.rgba[4 * i + c] * a + back * (255 - a) + 127) / 255);
    }
  return b;
}

namespace {

void addRows(const iff::IffChunk& chunk, int depth, std::uint64_t offset,
             std::vector<ChunkRow>& rows) {
  ChunkRow row;
  row.depth = depth;
  row.id = iff::iffIdText(chunk.id());
  row.size = chunk.storedLength();
  row.offset = offset;
  row.opaque = chunk.isUnknown();
  const iff::IffComposite* composite = chunk.asComposite();
  if (composite) row.type = iff::iffIdText(composite->type());
  rows.push_back(row);
  if (!composite) return;
  // A container's header is 12 bytes (identifier, length, type), so its first child starts 12
  // bytes in.
  std::uint64_t at = offset + 12;
  for (const iff::IffChildEntry* e = composite->first(); e; e = e->next) {
    if (!e->chunk) continue;
    addRows(*e->chunk, depth + 1, at, rows);
    const std::uint32_t len = e->chunk->storedLength();
    // Each child takes an 8-byte header, its data, and a pad byte when the length is odd: a child
    // of length 5 at offset 12 puts the next one at 26.
    at += 8 + std::uint64_t{len} + (len & 1);
  }
}

} // namespace

std::vector<ChunkRow> chunkTree(const Document& doc) {
  std::vector<ChunkRow> rows;
  // Only an IFF document with a top chunk has rows; a PSD document gives an empty tree.
  if (doc.kind == DocumentKind::Iff && doc.iff.top()) addRows(*doc.iff.top(), 0, 0, rows);
  return rows;
}

} // namespace layerscope
