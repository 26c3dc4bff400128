// bytes.h: bounded byte readers and writers with explicit byte order.
//
// Every file format in the project is read through ByteReader and written through
// ByteWriter; no struct is ever cast from or to bytes, and nothing is read in host
// byte order. Failure is sticky: once a read runs past the end the reader returns
// zeros, `ok()` stays false and the position no longer moves.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ByteReader {
public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes{bytes} {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(readLe(1)); }
  std::uint16_t u16le() { return static_cast<std::uint16_t>(readLe(2)); }
  std::uint32_t u32le() { return static_cast<std::uint32_t>(readLe(4)); }
  std::uint64_t u64le() { return readLe(8); }
  std::uint16_t u16be() { return static_cast<std::uint16_t>(readBe(2)); }
  std::uint32_t u32be() { return static_cast<std::uint32_t>(readBe(4)); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::int16_t i16le() { return static_cast<std::int16_t>(u16le()); }
  std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
  std::int16_t i16be() { return static_cast<std::int16_t>(u16be()); }
  std::int32_t i32be() { return static_cast<std::int32_t>(u32be()); }
  float f32le() { return std::bit_cast<float>(u32le()); }
  float f32be() { return std::bit_cast<float>(u32be()); }

  // The next n bytes as a view; an empty view (and failure) when fewer remain.
  std::span<const std::uint8_t> take(std::size_t n) {
    if (!require(n)) return {};
    auto view = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return view;
  }
  // Copies out.size() bytes; zero-fills and fails when fewer remain.
  bool read(std::span<std::uint8_t> out) {
    auto view = take(out.size());
    if (view.size() != out.size()) {
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      return false;
    }
    if (!out.empty()) std::memcpy(out.data(), view.data(), out.size());
    return true;
  }
  // A fixed-size text field: n bytes, cut at the first NUL.
  std::string fixedString(std::size_t n) {
    auto view = take(n);
    std::size_t len = 0;
    while (len < view.size() && view[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(view.data()), len);
  }
  // A fenced reader over the next n bytes; the parent moves past them.
  ByteReader sub(std::size_t n) { return ByteReader{take(n)}; }
  bool skip(std::size_t n) { return take(n).size() == n; }
  // Moves to an absolute position; fails past the end.
  bool seek(std::size_t pos) {
    if (!m_ok || pos > m_bytes.size()) return fail();
    m_pos = pos;
    return true;
  }

  std::size_t remaining() const { return m_ok ? m_bytes.size() - m_pos : 0; }
  std::size_t position() const { return m_pos; }
  std::size_t size() const { return m_bytes.size(); }
  bool atEnd() const { return remaining() == 0; }
  bool ok() const { return m_ok; }
  // Marks the reader failed (for checks made by the caller); returns false.
  bool fail() {
    m_ok = false;
    return false;
  }
  std::span<const std::uint8_t> bytes() const { return m_bytes; }
  std::span<const std::uint8_t> rest() const {
    return m_ok ? m_bytes.subspan(m_pos) : std::span<const std::uint8_t>{};
  }

private:
  bool require(std::size_t n) {
    if (!m_ok || n > m_bytes.size() - m_pos) return fail();
    return true;
  }
  std::uint64_t readLe(int n) {
    if (!require(static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += static_cast<std::size_t>(n);
    return v;
  }
  std::uint64_t readBe(int n) {
    if (!require(static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | m_bytes[m_pos + static_cast<std::size_t>(i)];
    m_pos += static_cast<std::size_t>(n);
    return v;
  }

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// Appends to a growing byte vector. Patch functions overwrite already written bytes
// (for sizes known only after the body is written).
class ByteWriter {
public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { m_bytes.reserve(reserve); }

  void u8(std::uint8_t v) { m_bytes.push_back(v); }
  void u16le(std::uint16_t v) { writeLe(v, 2); }
  void u32le(std::uint32_t v) { writeLe(v, 4); }
  void u64le(std::uint64_t v) { writeLe(v, 8); }
  void u16be(std::uint16_t v) { writeBe(v, 2); }
  void u32be(std::uint32_t v) { writeBe(v, 4); }
  void i16le(std::int16_t v) { u16le(static_cast<std::uint16_t>(v)); }
  void i32le(std::int32_t v) { u32le(static_cast<std::uint32_t>(v)); }
  void i16be(std::int16_t v) { u16be(static_cast<std::uint16_t>(v)); }
  void i32be(std::int32_t v) { u32be(static_cast<std::uint32_t>(v)); }
  void f32le(float v) { u32le(std::bit_cast<std::uint32_t>(v)); }
  void f32be(float v) { u32be(std::bit_cast<std::uint32_t>(v)); }
  void bytes(std::span<const std::uint8_t> b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
  void text(std::string_view s) {
    bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  // Writes s into a field of exactly n bytes: cut to n, padded with NULs.
  void fixedString(std::string_view s, std::size_t n) {
    const std::size_t len = std::min(s.size(), n);
    text(s.substr(0, len));
    zeros(n - len);
  }
  void zeros(std::size_t n) { m_bytes.insert(m_bytes.end(), n, std::uint8_t{0}); }

  void patchU32le(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      m_bytes.at(pos + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void patchU32be(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      m_bytes.at(pos + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
  }

  std::size_t size() const { return m_bytes.size(); }
  const std::vector<std::uint8_t>& data() const { return m_bytes; }
  std::vector<std::uint8_t>& data() { return m_bytes; }
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
  void writeLe(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void writeBe(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> m_bytes;
};

// Checked size arithmetic for allocations computed from file fields.
inline bool mulOverflows(std::size_t a, std::size_t b, std::size_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}
inline bool addOverflows(std::size_t a, std::size_t b, std::size_t& out) {
  return __builtin_add_overflow(a, b, &out);
}

} // namespace platform
