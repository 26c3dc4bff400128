// iff_builder.h: assembles IFF bytes for tests (big-endian lengths, pad bytes).
#pragma once

#include "iff/iff.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ifftest {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void putId(Bytes& b, const std::string& id) {
  for (std::size_t i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}

// ByteRun1 of n bytes appended to out: runs of three or more equal bytes (up to 128),
// literals otherwise.
inline void packByteRun1(const std::uint8_t* in, std::size_t n, Bytes& out) {
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    std::size_t lit = 0;
    while (i + lit < n && lit < 128 &&
           !(i + lit + 2 < n && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]))
      ++lit;
    out.push_back(static_cast<std::uint8_t>(lit - 1));
    out.insert(out.end(), in + i, in + i + lit);
    i += lit;
  }
}

// A chunk: identifier, length, data, pad byte when odd.
inline Bytes chunk(const std::string& id, const Bytes& data, std::uint8_t pad = 0) {
  Bytes b;
  putId(b, id);
  put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(pad);
  return b;
}
// A container of the given kind and type holding the concatenated children.
inline Bytes group(const std::string& kind, const std::string& type,
                   std::initializer_list<Bytes> children) {
  Bytes data;
  putId(data, type);
  for (const auto& c : children) data.insert(data.end(), c.begin(), c.end());
  return chunk(kind, data);
}
inline Bytes form(const std::string& type, std::initializer_list<Bytes> children) {
  return group("FORM", type, children);
}

inline Bytes bmhd(std::uint16_t w, std::uint16_t h, std::uint8_t planes,
                  std::uint8_t compression = 0) {
  Bytes d;
  put16(d, w);
  put16(d, h);
  put16(d, 0);
  put16(d, 0);
  d.push_back(planes);
  d.push_back(0);
  d.push_back(compression);
  d.push_back(0);
  put16(d, 0);
  d.push_back(1);
  d.push_back(1);
  put16(d, w);
  put16(d, h);
  return chunk("BMHD", d);
}
// A CMAP of n entries; entry i is (i, 255-i, i*7).
inline Bytes cmap(unsigned n) {
  Bytes d;
  for (unsigned i = 0; i < n; ++i) {
    d.push_back(static_cast<std::uint8_t>(i));
    d.push_back(static_cast<std::uint8_t>(255 - i));
    d.push_back(static_cast<std::uint8_t>(i * 7));
  }
  return chunk("CMAP", d);
}
// Uncompressed plane data of a picture whose every pixel value is v(x, y).
template <class F>
Bytes planarBody(unsigned w, unsigned h, unsigned planes, F v) {
  Bytes d;
  const unsigned rb = (w + 7) / 8;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned p = 0; p < planes; ++p)
      for (unsigned j = 0; j < rb; ++j) {
        std::uint8_t byte = 0;
        for (unsigned k = 0; k < 8 && j * 8 + k < w; ++k)
          if ((v(j * 8 + k, y) >> p) & 1) byte |= static_cast<std::uint8_t>(0x80 >> k);
        d.push_back(byte);
      }
  return d;
}

} // namespace ifftest
