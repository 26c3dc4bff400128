// kif_test_util.h: builds chunk bytes for tests.
#pragma once

#include "kif/chunk.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kiftest {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putF(Bytes& b, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}
// Zero-terminated string padded with `fill` to the text rule L + 4 - (L mod 4).
inline void putText(Bytes& b, const std::string& s, std::uint8_t fill = 0) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  for (std::size_t i = s.size() + 1; i < s.size() + 4 - s.size() % 4; ++i) b.push_back(fill);
}
inline Bytes words(std::initializer_list<std::uint32_t> ws) {
  Bytes b;
  for (auto w : ws) put32(b, w);
  return b;
}
// A chunk: 8-byte identifier (zero padded), u32 size, payload.
inline Bytes chunk(const char* id, const Bytes& payload) {
  Bytes b(8, 0);
  std::memcpy(b.data(), id, std::strlen(id));
  put32(b, static_cast<std::uint32_t>(12 + payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
inline Bytes group(const char* id, std::initializer_list<Bytes> children) {
  return chunk(id, cat(children));
}
inline Bytes plainFile(std::initializer_list<Bytes> children) {
  return group("KORINFF2", children);
}

// Saving serialises into memory that is not cleared first, so fillBlock must write
// every one of the chunk's bytes: the chunk filled over 0x00 and over 0xFF must match.
inline bool fillsEveryByte(kif::KifChunk& chunk) {
  const std::size_t size = static_cast<std::size_t>(chunk.computeSize());
  Bytes zeros(size, 0x00), ones(size, 0xFF);
  chunk.fillBlock(zeros.data());
  chunk.fillBlock(ones.data());
  return zeros == ones;
}

} // namespace kiftest
