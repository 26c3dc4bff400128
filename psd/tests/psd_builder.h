// psd_builder.h: writes PSD documents in the format's layout for tests, fuzz seeds and
// benchmarks. Samples are given as stored (rows of rowBytes, top down; two bytes per
// sample, most significant first, at depth 16; packed bits at depth 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

using Bytes = std::vector<std::uint8_t>;

inline void put8(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
}
// Big-endian: 0x1234 becomes 0x12, 0x34. Bits above the low 16 are lost, because put8 keeps only a
// byte.
inline void put16(Bytes& b, unsigned v) {
  put8(b, v >> 8);
  put8(b, v);
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
inline void putText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}
inline void append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// PackBits of one row: runs of two or more equal bytes, literals otherwise.
inline Bytes packBitsRow(const std::uint8_t* in, std::size_t n) {
  // A run of r bytes is written as header 257 - r and the byte, so a run of 3 gives 0xFE, which a
  // decoder reads as -2 and repeats 1 - (-2) = 3 times. A literal of l bytes gets header l - 1
  // followed by the bytes. Both are capped at 128 bytes.
  Bytes out;
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      put8(out, 257 - run);
      put8(out, in[i]);
      i += run;
      continue;
    }
    std::size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && in[i + lit] == in[i + lit + 1])) ++lit;
    put8(out, lit - 1);
    out.insert(out.end(), in + i, in + i + lit);
    i += lit;
  }
  return out;
}

// Rows packed one by one: the row lengths (u16 each) and the packed data.
struct PackedRows {
  Bytes counts, data;
};
inline PackedRows packRows(const Bytes& samples, std::size_t rowBytes) {
  PackedRows p;
  // Only whole rows are packed: a trailing partial row is dropped, and a rowBytes of 0 packs
  // nothing instead of looping forever.
  for (std::size_t pos = 0; rowBytes && pos + rowBytes <= samples.size(); pos += rowBytes) {
    const Bytes row = packBitsRow(samples.data() + pos, rowBytes);
    put16(p.counts, static_cast<unsigned>(row.size()));
    append(p.data, row);
  }
  return p;
}

struct Resource {
  std::uint16_t id = 0;
  Bytes data;
};

// Resource 1006: the alpha channels' names.
inline Resource alphaNames(const std::vector<std::string>& names) {
  // Each name is a length byte followed by its characters, with nothing between names.
  Resource r{1006, {}};
  for (const auto& n : names) {
    put8(r.data, static_cast<unsigned>(n.size()));
    putText(r.data, n);
  }
  return r;
}

// build treats id -2 as the user mask and sizes its rows by the mask rectangle; other ids use the
// layer's rectangle.
struct Channel {
  std::int16_t id = 0;
  Bytes samples;  // as stored, for the layer's (or the mask's) rectangle
  Bytes stored{}; // when not empty: the channel's data as written, compression word first
};

// Width is right - left and height bottom - top. The mask rectangle is written only when hasMask
// is set.
struct Layer {
  std::string name;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  bool hasMask = false;
  std::int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
  std::vector<Channel> channels;
};

// The defaults give a 1 x 1, 8-bit, three-channel document with mode 3. mergedCompression is
// written as given, but planes are packed only when it is 1.
struct Document {
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 1, height = 1;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  Bytes colourData;
  std::vector<Resource> resources;
  std::vector<Layer> layers;
  bool negativeLayerCount = false;
  bool layersRle = true;
  std::vector<Bytes> merged; // one plane per channel, as stored
  std::uint16_t mergedCompression = 0;
};

// Depth 1 rounds up to whole bytes, so width 10 needs 2. Otherwise it is width times bytes per
// sample, so width 3 at depth 16 needs 6.
inline std::size_t rowBytes(std::uint32_t width, unsigned depth) {
  return depth == 1 ? (width + 7) / 8 : std::size_t{width} * (depth / 8);
}

// The compression word (1 packed, 0 raw) comes first, then either the samples or this channel's
// own row lengths followed by its rows.
inline Bytes channelBytes(const Bytes& samples, std::size_t rowLength, bool rle) {
  Bytes out;
  put16(out, rle ? 1 : 0);
  if (!rle) {
    append(out, samples);
  } else {
    const PackedRows p = packRows(samples, rowLength);
    append(out, p.counts);
    append(out, p.data);
  }
  return out;
}

inline Bytes build(const Document& d) {
  Bytes b;
  // The header is 26 bytes: signature 4, version 2, reserved 6, channels 2, height 4, width 4,
  // depth 2 and mode 2. The tests patch offsets counted from this.
  putText(b, "8BPS");
  put16(b, d.version);
  for (int i = 0; i < 6; ++i) put8(b, 0);
  put16(b, d.channels);
  put32(b, d.height);
  put32(b, d.width);
  put16(b, d.depth);
  put16(b, d.mode);
  put32(b, static_cast<std::uint32_t>(d.colourData.size()));
  append(b, d.colourData);

  Bytes res;
  for (const auto& r : d.resources) {
    // Each block holds the signature, the id, an empty name as a zero length byte plus a pad byte,
    // the data's length and the data, padded to an even length.
    putText(res, "8BIM");
    put16(res, r.id);
    put16(res, 0); // empty name, padded to even
    put32(res, static_cast<std::uint32_t>(r.data.size()));
    append(res, r.data);
    if (r.data.size() & 1) put8(res, 0);
  }
  put32(b, static_cast<std::uint32_t>(res.size()));
  append(b, res);

  Bytes info;
  if (!d.layers.empty()) {
    const int count = static_cast<int>(d.layers.size());
    // With three layers the negated count is written as 0xFFFD.
    put16(info, static_cast<unsigned>(d.negativeLayerCount ? -count : count) & 0xFFFF);
    // Channel data is held back and appended after every record, in record order, so each record's
    // lengths describe the data that follows.
    std::vector<Bytes> data;
    for (const auto& l : d.layers) {
      put32(info, static_cast<std::uint32_t>(l.top));
      put32(info, static_cast<std::uint32_t>(l.left));
      put32(info, static_cast<std::uint32_t>(l.bottom));
      put32(info, static_cast<std::uint32_t>(l.right));
      put16(info, static_cast<unsigned>(l.channels.size()));
      for (const auto& c : l.channels) {
        const bool mask = c.id == -2;
        const std::uint32_t w =
            static_cast<std::uint32_t>(mask ? l.maskRight - l.maskLeft : l.right - l.left);
        // Stored bytes go in verbatim, so a test can write any compression word or damaged stream.
        Bytes cd = c.stored.empty() ? channelBytes(c.samples, rowBytes(w, d.depth), d.layersRle)
                                    : c.stored;
        put16(info, static_cast<std::uint16_t>(c.id));
        put32(info, static_cast<std::uint32_t>(cd.size()));
        data.push_back(std::move(cd));
      }
      // The blend signature and mode, then opacity 255, clipping, flags and a filler byte.
      putText(info, "8BIMnorm");
      put8(info, 255);
      put8(info, 0);
      put8(info, 0);
      put8(info, 0);
      Bytes extra;
      if (l.hasMask) {
        // 20 bytes: the 16-byte mask rectangle, the default colour, the flags and two bytes of
        // padding.
        put32(extra, 20);
        put32(extra, static_cast<std::uint32_t>(l.maskTop));
        put32(extra, static_cast<std::uint32_t>(l.maskLeft));
        put32(extra, static_cast<std::uint32_t>(l.maskBottom));
        put32(extra, static_cast<std::uint32_t>(l.maskRight));
        put8(extra, 0);
        put8(extra, 0);
        put16(extra, 0);
      } else {
        put32(extra, 0);
      }
      put32(extra, 0); // blending ranges
      // The padding below covers the whole extra block: for "Back" without a mask, 4 + 4 + 1 + 4 =
      // 13 bytes become 16.
      put8(extra, static_cast<unsigned>(l.name.size()));
      putText(extra, l.name);
      while (extra.size() % 4) put8(extra, 0); // the name padded to a multiple of 4
      put32(info, static_cast<std::uint32_t>(extra.size()));
      append(info, extra);
    }
    for (const auto& cd : data) append(info, cd);
    if (info.size() & 1) put8(info, 0);
  }
  Bytes section;
  // Without layers the section stays empty, and only its zero length is written.
  if (!info.empty()) {
    put32(section, static_cast<std::uint32_t>(info.size()));
    append(section, info);
    put32(section, 0); // global layer mask
  }
  put32(b, static_cast<std::uint32_t>(section.size()));
  append(b, section);

  put16(b, d.mergedCompression);
  const std::size_t rb = rowBytes(d.width, d.depth);
  // Packed merged data puts every plane's row lengths first, then every plane's rows, unlike a
  // layer channel, which carries its own lengths.
  if (d.mergedCompression == 1) {
    Bytes counts, data;
    for (const auto& plane : d.merged) {
      const PackedRows p = packRows(plane, rb);
      append(counts, p.counts);
      append(data, p.data);
    }
    append(b, counts);
    append(b, data);
  } else {
    // Any word other than 1 writes the planes as they are, under the word given.
    for (const auto& plane : d.merged) append(b, plane);
  }
  return b;
}

// A plane of w x h 8-bit samples, each f(x, y).
template <class F>
Bytes plane(std::uint32_t w, std::uint32_t h, F f) {
  // Row-major, one byte per sample, with each result of f truncated to 8 bits.
  Bytes p;
  p.reserve(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p.push_back(static_cast<std::uint8_t>(f(x, y)));
  return p;
}

} // namespace psdtest
