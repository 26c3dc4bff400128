// packer.cpp: canonical Huffman packing and unpacking of whole plain images.
//
// Code construction (pack):
//   1. count each byte value; symbol 256 is the end marker with count 0;
//   2. sort the 257 entries by ascending count (ties: end marker first, then by value,
//      so the end marker is always the entry that the header leaves out);
//   3. Huffman tree over all 257 entries; a combined node goes after every node of
//      equal weight (two-queue merge, leaves win ties);
//   4. leaves per depth, depths above 11 counted at 11;
//   5. Kraft sum K = sum count[d] * 2^(11-d) made exactly 2048 (two loops below);
//   6. lengths by count per depth, most frequent symbol first; canonical codes in
//      that order (each code = previous + 1, shifted left by the growth in length).
// Decoding uses a table indexed by the next 12 stream bits whose entries hold up to
// six whole symbols, so runs of short codes decode several bytes per lookup; long runs
// of the most frequent symbol (a 1- or 2-bit all-zero code) are expanded 64 stream bits
// at a time; the exact tail uses the plain 2048-entry table of 11-bit codes. Ranges of
// 64 KiB and more are decoded from several positions at once in 1 MiB windows (all but
// the first guessed, and used only once the true stream meets them on a code boundary;
// decodeChains).
#include "kif/packer.h"

#include "kif/registry.h"
#include "platform/parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

namespace kif {

namespace {

constexpr std::size_t kSymbols = 257;
constexpr std::uint32_t kKraftTotal = 1u << kMaxCodeLength; // 2048
constexpr std::uint8_t kPackedMagic[8] = {'K', 'O', 'R', 'C', 'K', 'I', 'F', '1'};
constexpr std::uint16_t kNoSymbol = 0xFFFF;
// Index bits of the multi-symbol table: one more than the longest code, so that after
// a long code there is often room for another whole one.
constexpr unsigned kMultiBits = 12;
constexpr std::uint32_t kMultiSize = 1u << kMultiBits;
constexpr unsigned kMultiSymbols = 6;

std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// The 16-bit little-endian value at p: a byte pair as the pair table indexes it.
std::uint32_t load16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
void store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

std::uint32_t reverseBits(std::uint32_t code, unsigned length) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

struct Code {
  std::array<std::uint16_t, kSymbols> order{}; // ascending count
  std::array<std::uint8_t, kSymbols> length{}; // by symbol
  std::array<std::uint32_t, kMaxCodeLength + 1> perLength{};
};

Code buildCode(std::span<const std::uint64_t, 256> counts) {
  Code code;
  std::array<std::uint64_t, kSymbols> weight{};
  for (std::size_t s = 0; s < 256; ++s) weight[s] = counts[s];
  code.order[0] = 256;
  for (std::uint16_t s = 0; s < 256; ++s) code.order[s + 1u] = s;
  std::stable_sort(code.order.begin(), code.order.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return weight[a] < weight[b]; });

  // Huffman tree: nodes 0..256 are the leaves in sorted order, 257.. the combined ones.
  constexpr std::size_t kNodes = 2 * kSymbols - 1;
  std::array<std::uint64_t, kNodes> w{};
  std::array<std::uint16_t, kNodes> parent{};
  for (std::size_t i = 0; i < kSymbols; ++i) w[i] = weight[code.order[i]];
  std::size_t leaf = 0, inner = kSymbols, next = kSymbols;
  auto takeLowest = [&]() -> std::size_t {
    if (leaf < kSymbols && (inner == next || w[leaf] <= w[inner])) return leaf++;
    return inner++;
  };
  while (next < kNodes) {
    const std::size_t a = takeLowest();
    const std::size_t b = takeLowest();
    w[next] = w[a] + w[b];
    parent[a] = parent[b] = static_cast<std::uint16_t>(next);
    ++next;
  }
  std::array<std::uint16_t, kNodes> depth{};
  depth[kNodes - 1] = 0;
  for (std::size_t i = kNodes - 1; i-- > 0;)
    depth[i] = static_cast<std::uint16_t>(depth[parent[i]] + 1);

  std::array<std::uint64_t, kMaxCodeLength + 1> count{};
  for (std::size_t i = 0; i < kSymbols; ++i)
    count[std::min<std::size_t>(depth[i], kMaxCodeLength)]++;

  std::uint64_t k = 0;
  for (unsigned d = 1; d <= kMaxCodeLength; ++d) k += count[d] << (kMaxCodeLength - d);
  // Too long: move leaves from depth d (deepest first) to depth 11. Ends because with
  // every leaf at 11 the sum is 257.
  while (k > kKraftTotal) {
    for (unsigned d = kMaxCodeLength - 1; d >= 1 && k > kKraftTotal; --d) {
      if (count[d] == 0) continue;
      const std::uint64_t step = (1u << (kMaxCodeLength - d)) - 1;
      const std::uint64_t m =
          std::min<std::uint64_t>(count[d], (k - kKraftTotal + step - 1) / step);
      count[d] -= m;
      count[kMaxCodeLength] += m;
      k -= m * step;
    }
  }
  // Too short: move leaves from depth j up to depth k while the gain fits. Every pass
  // moves at least one leaf (from the deepest used depth to the one above it), so the
  // loop ends.
  while (k < kKraftTotal) {
    for (unsigned t = 1; t < kMaxCodeLength && k < kKraftTotal; ++t) {
      for (unsigned j = t + 1; j <= kMaxCodeLength; ++j) {
        const std::uint64_t g = (1u << (kMaxCodeLength - t)) - (1u << (kMaxCodeLength - j));
        if (g > kKraftTotal - k) break;
        const std::uint64_t m = std::min<std::uint64_t>(count[j], (kKraftTotal - k) / g);
        count[j] -= m;
        count[t] += m;
        k += m * g;
      }
    }
  }

  std::size_t at = kSymbols;
  for (unsigned d = 1; d <= kMaxCodeLength; ++d) {
    code.perLength[d] = static_cast<std::uint32_t>(count[d]);
    for (std::uint64_t i = 0; i < count[d]; ++i)
      code.length[code.order[--at]] = static_cast<std::uint8_t>(d);
  }
  return code;
}

// Canonical codes in the order "most frequent first"; returns codes by symbol.
std::array<std::uint32_t, kSymbols> canonicalCodes(const Code& code) {
  std::array<std::uint32_t, kSymbols> codes{};
  std::uint32_t c = 0;
  unsigned prev = 0;
  bool first = true;
  for (std::size_t i = kSymbols; i-- > 0;) {
    const std::uint16_t s = code.order[i];
    const unsigned len = code.length[s];
    if (first) {
      c = 0;
      first = false;
    } else {
      c = (c + 1) << (len - prev);
    }
    prev = len;
    codes[s] = c;
  }
  return codes;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

struct DecodeTables {
  // single[i]: low 16 bits symbol (kNoSymbol for the code without one), bits 16..23
  // the code length, for the next 11 stream bits i (first stream bit in bit 0).
  std::array<std::uint32_t, kKraftTotal> single; // every entry written by buildTables
  // multi[i], for the next 12 stream bits i: byte 0 the bits taken by the whole
  // symbols of the entry, bytes 1..6 up to six symbols, byte 7 their number. The bit
  // count sits in the low byte so that the decoder shifts its bit buffer by the entry
  // itself (a shift uses only the low six bits of its count), one operation less on
  // the chain from one lookup to the next. An entry of 0 symbols and 0 bits marks the
  // code without a symbol: the decoder stops making progress and leaves the fast loop.
  std::array<std::uint64_t, kMultiSize> multi; // written only when hasMulti
  bool hasMulti = false;
  // Most frequent symbol, which has the all-zero code of the shortest length, and
  // that length. A run of n zero bits at a code boundary decodes to n / runLength
  // copies of runSymbol.
  std::uint8_t runSymbol = 0;
  unsigned runLength = 0;
};

struct Header {
  std::uint32_t streamBytes = 0;
  std::uint32_t unpackedBytes = 0;
  std::array<std::uint32_t, kMaxCodeLength + 1> perLength{};
  const std::uint8_t* order = nullptr;
  const std::uint8_t* stream = nullptr;
};

bool parseHeader(std::span<const std::uint8_t> file, Header& h, std::string* error) {
  if (file.size() < kPackedHeaderSize) {
    setError(error, "packed file of " + std::to_string(file.size()) +
                        " bytes is shorter than its 316-byte header");
    return false;
  }
  if (std::memcmp(file.data(), kPackedMagic, 8) != 0) {
    setError(error, "packed file does not start with KORCKIF1");
    return false;
  }
  h.streamBytes = load32(file.data() + 8);
  h.unpackedBytes = load32(file.data() + 12);
  if (h.streamBytes % 4 != 0) {
    setError(error, "stream length P = " + std::to_string(h.streamBytes) +
                        " (offset 8) is not a multiple of 4");
    return false;
  }
  if (file.size() - kPackedHeaderSize != h.streamBytes) {
    setError(error, "stream length P = " + std::to_string(h.streamBytes) +
                        " (offset 8) does not match the file length " +
                        std::to_string(file.size()) + " (316 + P expected)");
    return false;
  }
  std::uint64_t kraft = 0, total = 0;
  for (unsigned d = 1; d <= kMaxCodeLength; ++d) {
    const std::uint32_t n = load32(file.data() + 16 + 4 * (d - 1));
    if (n > kSymbols) {
      setError(error, "count of " + std::to_string(d) + "-bit codes (offset " +
                          std::to_string(16 + 4 * (d - 1)) + ") is " + std::to_string(n) +
                          ", more than 257 symbols");
      return false;
    }
    h.perLength[d] = n;
    kraft += static_cast<std::uint64_t>(n) << (kMaxCodeLength - d);
    total += n;
  }
  if (kraft != kKraftTotal || total > kSymbols) {
    setError(error, "code-length counts (offset 16) do not form a complete code (Kraft sum " +
                        std::to_string(kraft) + "/2048 over " + std::to_string(total) + " codes)");
    return false;
  }
  if (h.unpackedBytes > 8ull * h.streamBytes) {
    setError(error, "unpacked length U = " + std::to_string(h.unpackedBytes) +
                        " (offset 12) is more than the " + std::to_string(h.streamBytes) +
                        "-byte stream can hold");
    return false;
  }
  h.order = file.data() + 60;
  h.stream = file.data() + kPackedHeaderSize;
  return true;
}

// Below this many output bytes the one-symbol decoder finishes sooner than the
// 4096-entry multi-symbol table takes to build, so the table is not made.
constexpr std::uint64_t kMultiWorthBytes = 8192;

void buildTables(const Header& h, DecodeTables& t) {
  int position = 255;
  std::uint32_t c = 0;
  unsigned prev = 0;
  bool first = true;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    for (std::uint32_t i = 0; i < h.perLength[len]; ++i) {
      if (first) {
        c = 0;
        first = false;
      } else {
        c = (c + 1) << (len - prev);
      }
      prev = len;
      const std::uint32_t symbol = position >= 0 ? h.order[position] : kNoSymbol;
      --position;
      const std::uint32_t entry = symbol | (len << 16);
      for (std::uint32_t idx = reverseBits(c, len); idx < kKraftTotal; idx += 1u << len)
        t.single[idx] = entry;
    }
  }
  t.hasMulti = h.unpackedBytes >= kMultiWorthBytes;
  for (std::uint32_t idx = 0; t.hasMulti && idx < kMultiSize; ++idx) {
    std::uint64_t syms = 0;
    unsigned n = 0, used = 0;
    while (n < kMultiSymbols) {
      const std::uint32_t e = t.single[(idx >> used) & (kKraftTotal - 1)];
      const unsigned len = (e >> 16) & 0xFF;
      if (len > kMultiBits - used || (e & 0xFFFF) == kNoSymbol) break;
      syms |= static_cast<std::uint64_t>(e & 0xFF) << (8 * n + 8);
      ++n;
      used += len;
    }
    t.multi[idx] = used | syms | static_cast<std::uint64_t>(n) << 56;
  }
  const std::uint32_t zeroCode = t.single[0];
  t.runSymbol = static_cast<std::uint8_t>(zeroCode);
  t.runLength = (zeroCode >> 16) & 0xFF;
}

// The next 11 stream bits at bitPos (zeros past the end of the stream).
std::uint32_t peekTail(const std::uint8_t* stream, std::size_t streamBytes, std::uint64_t bitPos) {
  std::uint32_t v = 0;
  const std::uint64_t byte = bitPos >> 3;
  for (unsigned i = 0; i < 3; ++i)
    if (byte + i < streamBytes) v |= static_cast<std::uint32_t>(stream[byte + i]) << (8 * i);
  return (v >> (bitPos & 7)) & (kKraftTotal - 1);
}

struct FastState {
  const std::uint8_t* stream;
  std::size_t streamBytes;
  std::uint8_t* out;
  std::uint8_t* end;
  std::uint64_t pos; // next stream bit, always at a code boundary
};

// Expands the run of zero bits at s.pos into copies of the most frequent symbol, 64
// stream bits per step, while 64 output bytes and 8 stream bytes are at hand. Only
// for codes whose shortest length is 1 or 2, so the division is a shift.
void expandZeroRun(const DecodeTables& t, FastState& s) {
  const unsigned lengthShift = t.runLength - 1;
  while (s.end - s.out >= 64 && (s.pos >> 3) + 8 <= s.streamBytes) {
    const unsigned shift = static_cast<unsigned>(s.pos & 7);
    const std::uint64_t w = load64(s.stream + (s.pos >> 3)) >> shift;
    const unsigned zeros =
        std::min<unsigned>(static_cast<unsigned>(std::countr_zero(w)), 64 - shift);
    const unsigned n = zeros >> lengthShift;
    std::memset(s.out, t.runSymbol, 64);
    s.out += n;
    s.pos += n << lengthShift;
    if (n < 32) break; // the run ended inside this window
  }
}

// Decodes whole rounds of table lookups while they cannot read past the stream or
// write past the output, and leaves the rest to the exact one-symbol decoder.
//
// The loop is bound by the chain from one lookup to the next (mask, load, shift), so
// everything else is kept off it: the bit count is the entry's low byte, the output
// moves by the entry's top byte, and the 64-bit buffer is refilled after the second
// lookup of each group of three, at the position that lookup leaves, so that the load
// runs beside the third lookup. A fresh buffer holds at least 57 valid bits; the third
// lookup and the next group's first two take at most 3 x 12 = 36 of them, and the
// next group's third lookup peeks no further than 48.
template <bool kRuns>
void decodeFast(const DecodeTables& t, FastState& s) {
  const std::uint64_t* multi = t.multi.data();
  const std::uint8_t* const stream = s.stream;
  // Two groups per pass: the last refill reads 8 bytes from at most 7 x 12 = 84 bits
  // past the pass start; six entries write at most 5 x 6 + 8 = 38 bytes.
  const std::size_t streamBytes = s.streamBytes;
  std::uint8_t* const end = s.end;
  const auto passFits = [&](std::uint64_t pos) { return ((pos + 84) >> 3) + 8 <= streamBytes; };
  constexpr std::ptrdiff_t kPassOutput = 40;
  // Sixteen symbols' worth of zero bits starts a run worth expanding (runLength is 1
  // or 2 when kRuns). Read once: the output stores may alias the tables.
  const std::uint64_t runMask = kRuns ? (std::uint64_t{1} << (16 * t.runLength)) - 1 : 0;
  std::uint8_t* out = s.out;
  std::uint64_t pos = s.pos;
  if (!passFits(pos)) return;
  std::uint64_t buf = load64(stream + (pos >> 3)) >> (pos & 7);
  const auto step = [&] {
    const std::uint64_t e = multi[buf & (kMultiSize - 1)];
    store64(out, e >> 8);
    out += e >> 56;
    pos += e & 0xFF;
    buf >>= e & 63;
  };
  const auto group = [&] {
    step();
    step();
    const std::uint64_t fresh = load64(stream + (pos >> 3)) >> (pos & 7);
    const std::uint64_t e = multi[buf & (kMultiSize - 1)];
    store64(out, e >> 8);
    out += e >> 56;
    pos += e & 0xFF;
    buf = fresh >> (e & 63);
  };
  while (end - out >= kPassOutput && passFits(pos)) {
    if constexpr (kRuns) {
      // The buffer holds at least 45 valid bits here, enough for the mask.
      if ((buf & runMask) == 0 && end - out >= 64) { // expansion then makes progress
        s.out = out;
        s.pos = pos;
        expandZeroRun(t, s);
        out = s.out;
        pos = s.pos;
        if (!passFits(pos)) break;
        buf = load64(stream + (pos >> 3)) >> (pos & 7);
        continue;
      }
    }
    const std::uint64_t start = pos;
    group();
    group();
    if (pos == start) break; // the code without a symbol: the exact decoder reports it
  }
  s.out = out;
  s.pos = pos;
}

// Decoding from several positions at once. One lookup chain runs at about one table
// lookup per load latency, so further independent chains in the same loop multiply
// the speed. Chain 0 starts at the known position; chain k at a guessed bit position
// k / kChains of the way through the range, most likely inside a code. But a Huffman
// stream falls into step within a few codes of any starting bit, and from then on the
// chain decodes exactly the symbols of the true stream. Chains 1.. decode into scratch
// and note checkpoints (bit position, bytes out) at code boundaries of their own. Once
// every chain has passed the next one's start, the true stream is followed: from where
// chain 0 stopped, symbol by symbol until it stands on one of chain 1's checkpoints;
// from there chain 1's bytes are the true ones and are copied on, up to its last
// checkpoint that still fits the range; from there on to chain 2's checkpoints, and so
// on. The ordinary decoder goes on from wherever that ends. No byte of a chain is used
// unless the true stream met it on a code boundary, so a hostile stream gets exactly
// the ordinary decoder's result (and error).
constexpr unsigned kChains = 3;

struct Checkpoints {
  std::unique_ptr<std::uint64_t[]> pos;
  std::unique_ptr<std::uint32_t[]> out; // bytes of the chain's scratch written before pos
  std::size_t capacity = 0;
  std::size_t count = 0;
  void add(std::uint64_t p, std::uint32_t o) {
    if (count == capacity) return;
    pos[count] = p;
    out[count] = o;
    ++count;
  }
};

struct ChainScratch {
  std::unique_ptr<std::uint8_t[]> bytes; // kChains - 1 regions of `size` bytes
  std::size_t size = 0;
  std::array<Checkpoints, kChains - 1> checkpoints;
  // Windows still to decode with one chain after chains that never fell into step
  // (codes of nearly one length, as in data that does not pack, fall into step late
  // or not at all, and then the other chains' work is wasted).
  unsigned pause = 0;
  explicit ChainScratch(std::size_t n) : bytes(new std::uint8_t[n * (kChains - 1)]), size{n} {
    // Every round of a chain writes at least 6 bytes; the first 64 rounds are all
    // noted, then every 16th, and the chain's last position.
    for (Checkpoints& ck : checkpoints) {
      ck.capacity = 64 + n / (6 * 16) + 2;
      ck.pos.reset(new std::uint64_t[ck.capacity]);
      ck.out.reset(new std::uint32_t[ck.capacity]);
    }
  }
};

// Symbols decoded one by one past a chain's start while looking for one of its
// checkpoints; a stream that has not fallen into step by then is left to the
// ordinary decoder.
constexpr unsigned kMaxSyncSymbols = 2048;

// Decodes s's range with chain k (k >= 1) started at bit start[k]; leaves s where the
// ordinary decoder has to go on (never past s.end, always at a code boundary of the
// true stream).
template <bool kRuns>
bool decodeChains(const DecodeTables& t, FastState& s,
                  const std::array<std::uint64_t, kChains>& start, ChainScratch& scratch) {
  const std::uint64_t* multi = t.multi.data();
  const std::uint8_t* const stream = s.stream;
  const std::size_t streamBytes = s.streamBytes;
  const auto passFits = [&](std::uint64_t pos) { return ((pos + 84) >> 3) + 8 <= streamBytes; };
  constexpr std::ptrdiff_t kPassOutput = 40;
  std::uint8_t* first[kChains];
  std::uint8_t* out[kChains];
  std::uint8_t* limit[kChains];
  std::uint64_t pos[kChains], buf[kChains];
  first[0] = out[0] = s.out;
  limit[0] = s.end;
  pos[0] = s.pos;
  for (unsigned k = 1; k < kChains; ++k) {
    first[k] = out[k] = scratch.bytes.get() + (k - 1) * scratch.size;
    limit[k] = first[k] + scratch.size;
    pos[k] = start[k];
    scratch.checkpoints[k - 1].count = 0;
    if (start[k] <= pos[k - 1]) return true; // too short a range to split
  }
  for (unsigned k = 0; k < kChains; ++k) {
    if (!passFits(pos[k])) return true;
    buf[k] = load64(stream + (pos[k] >> 3)) >> (pos[k] & 7);
  }
  // The steps of decodeFast's groups.
  const auto step = [&](unsigned k) {
    const std::uint64_t e = multi[buf[k] & (kMultiSize - 1)];
    store64(out[k], e >> 8);
    out[k] += e >> 56;
    pos[k] += e & 0xFF;
    buf[k] >>= e & 63;
  };
  const auto last = [&](unsigned k) {
    const std::uint64_t fresh = load64(stream + (pos[k] >> 3)) >> (pos[k] & 7);
    const std::uint64_t e = multi[buf[k] & (kMultiSize - 1)];
    store64(out[k], e >> 8);
    out[k] += e >> 56;
    pos[k] += e & 0xFF;
    buf[k] = fresh >> (e & 63);
  };
  // As in decodeFast: a run of zero bits long enough to be worth it is expanded 64 bits
  // at a time, in any chain.
  const std::uint64_t runMask = kRuns ? (std::uint64_t{1} << (16 * t.runLength)) - 1 : 0;
  std::uint32_t round = 0;
  const auto behind = [&] {
    for (unsigned k = 0; k + 1 < kChains; ++k)
      if (pos[k] < start[k + 1]) return true;
    return false;
  };
  while (behind()) {
    bool room = true;
    for (unsigned k = 0; k < kChains; ++k)
      room = room && limit[k] - out[k] >= kPassOutput && passFits(pos[k]);
    if (!room) break;
    if constexpr (kRuns) {
      // The buffers hold at least 45 valid bits here, enough for the mask.
      bool expanded = false;
      for (unsigned k = 0; k < kChains && !expanded; ++k) {
        if ((buf[k] & runMask) != 0 || limit[k] - out[k] < 64) continue;
        FastState run{stream, streamBytes, out[k], limit[k], pos[k]};
        expandZeroRun(t, run);
        out[k] = run.out;
        pos[k] = run.pos;
        if (passFits(pos[k])) buf[k] = load64(stream + (pos[k] >> 3)) >> (pos[k] & 7);
        expanded = true;
      }
      if (expanded) continue;
    }
    if (round < 64 || (round & 15) == 0)
      for (unsigned k = 1; k < kChains; ++k)
        scratch.checkpoints[k - 1].add(pos[k], static_cast<std::uint32_t>(out[k] - first[k]));
    ++round;
    std::uint64_t before[kChains];
    for (unsigned k = 0; k < kChains; ++k) before[k] = pos[k];
    for (int g = 0; g < 2; ++g) {
      for (unsigned k = 0; k < kChains; ++k) step(k);
      for (unsigned k = 0; k < kChains; ++k) step(k);
      for (unsigned k = 0; k < kChains; ++k) last(k);
    }
    // A chain that made no progress stands on the code without a symbol (the end
    // marker, or garbage before a chain fell into step): the chains stop there.
    bool stuck = false;
    for (unsigned k = 0; k < kChains; ++k) stuck = stuck || pos[k] == before[k];
    if (stuck) break;
  }
  for (unsigned k = 1; k < kChains; ++k)
    scratch.checkpoints[k - 1].add(pos[k], static_cast<std::uint32_t>(out[k] - first[k]));

  // Follow the true stream through the chains.
  std::uint8_t* at = out[0];
  std::uint64_t bit = pos[0];
  const std::uint64_t totalBits = static_cast<std::uint64_t>(streamBytes) * 8;
  bool allMet = true;
  for (unsigned k = 1; k < kChains && bit >= start[k]; ++k) {
    const Checkpoints& ck = scratch.checkpoints[k - 1];
    std::size_t ci = 0;
    bool met = false;
    for (unsigned n = 0; n < kMaxSyncSymbols && at < s.end; ++n) {
      while (ci < ck.count && ck.pos[ci] < bit) ++ci;
      if (ci == ck.count) break;
      if (ck.pos[ci] == bit) {
        met = true;
        break;
      }
      const std::uint32_t e = t.single[peekTail(stream, streamBytes, bit)];
      const unsigned len = (e >> 16) & 0xFF;
      if (len > totalBits - bit || (e & 0xFFFF) == kNoSymbol) break; // the exact decoder reports it
      *at++ = static_cast<std::uint8_t>(e);
      bit += len;
    }
    if (!met) {
      allMet = false;
      break;
    }
    // The last checkpoint whose bytes still fit the range.
    const auto room = static_cast<std::uint64_t>(s.end - at);
    std::size_t cj = ci;
    while (cj + 1 < ck.count && ck.out[cj + 1] - ck.out[ci] <= room) ++cj;
    const std::size_t copied = ck.out[cj] - ck.out[ci];
    std::memcpy(at, first[k] + ck.out[ci], copied);
    at += copied;
    bit = ck.pos[cj];
  }
  s.out = at;
  s.pos = bit;
  return allMet;
}

} // namespace

std::vector<std::uint8_t> KifPacker::codeLengths(std::span<const std::uint64_t, 256> counts) {
  const Code code = buildCode(counts);
  return {code.length.begin(), code.length.end()};
}

std::uint64_t KifPacker::optimalStreamBits(std::span<const std::uint64_t, 256> counts) {
  // Package-merge: an item is a weight and how often it holds each symbol.
  struct Item {
    std::uint64_t weight;
    std::vector<std::uint16_t> symbols;
  };
  std::vector<Item> leaves;
  for (std::uint16_t s = 0; s < kSymbols; ++s) leaves.push_back({s < 256 ? counts[s] : 0, {s}});
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const Item& a, const Item& b) { return a.weight < b.weight; });
  std::vector<Item> list = leaves;
  for (unsigned level = 1; level < kMaxCodeLength; ++level) {
    std::vector<Item> packages;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      Item p{list[i].weight + list[i + 1].weight, list[i].symbols};
      p.symbols.insert(p.symbols.end(), list[i + 1].symbols.begin(), list[i + 1].symbols.end());
      packages.push_back(std::move(p));
    }
    std::vector<Item> merged;
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(merged),
               [](const Item& a, const Item& b) { return a.weight < b.weight; });
    list = std::move(merged);
  }
  std::array<unsigned, kSymbols> length{};
  for (std::size_t i = 0; i < 2 * kSymbols - 2 && i < list.size(); ++i)
    for (auto s : list[i].symbols) length[s]++;
  std::uint64_t bits = length[256];
  for (std::size_t s = 0; s < 256; ++s) bits += counts[s] * length[s];
  return bits;
}

namespace {

// Byte counts into eight tables, so that a run of one value does not chain every
// increment through the same counter (store-to-load latency). Each byte is read with
// a load of its own: loads are cheaper here than the shifts that would cut the bytes
// out of a wider word.
std::array<std::uint64_t, 256> countBytes(const std::uint8_t* src, std::size_t n) {
  std::array<std::array<std::uint32_t, 256>, 8> hist{};
  std::size_t i = 0;
  // Counters of 32 bits: an image is at most 4 GiB - 1 bytes, and each table sees at
  // most an eighth of it plus the tail.
  for (; i + 16 <= n; i += 16)
    for (std::size_t k = 0; k < 16; ++k) hist[k % 8][src[i + k]]++;
  for (; i < n; ++i) hist[0][src[i]]++;
  std::array<std::uint64_t, 256> counts{};
  for (std::size_t s = 0; s < 256; ++s)
    for (const auto& h : hist) counts[s] += h[s];
  return counts;
}

struct PackPlan {
  Code code;
  std::array<std::uint32_t, kSymbols> codes{};
  std::uint64_t streamBytes = 0;
};

PackPlan planPack(std::span<const std::uint64_t, 256> counts) {
  PackPlan plan{buildCode(counts), {}, 0};
  plan.codes = canonicalCodes(plan.code);
  std::uint64_t bits = plan.code.length[256];
  for (std::size_t s = 0; s < 256; ++s) bits += counts[s] * plan.code.length[s];
  plan.streamBytes = (bits + 31) / 32 * 4;
  return plan;
}

void writeHeader(std::uint8_t* dst, const PackPlan& plan, std::size_t n) {
  std::memcpy(dst, kPackedMagic, 8);
  storeU32(dst + 8, static_cast<std::uint32_t>(plan.streamBytes));
  storeU32(dst + 12, static_cast<std::uint32_t>(n));
  for (unsigned d = 1; d <= kMaxCodeLength; ++d)
    storeU32(dst + 16 + 4 * (d - 1), plan.code.perLength[d]);
  for (std::size_t p = 0; p < 256; ++p)
    dst[60 + p] = static_cast<std::uint8_t>(plan.code.order[p + 1]);
}

// Input bytes encoded per output block: at most 11 bits each, so a block's output stays
// below kBlockBytes with room for the header and the final bits.
constexpr std::size_t kSliceBytes = std::size_t{256} << 10;
constexpr std::size_t kBlockBytes = kSliceBytes / 8 * kMaxCodeLength + 1024;
// Below this the 64 Ki-entry pair table costs more to build than it saves.
constexpr std::size_t kPairTableMin = std::size_t{64} << 10;

// The bit stream as a byte stream: 32-bit little-endian words that fill from their
// least significant bit are the same bytes as one LSB-first stream of bits, so the
// encoder flushes whole bytes from a 64-bit buffer. After a flush at most 7 bits wait,
// leaving room for 44 more (four codes, or two entries of the pair table).
class StreamEncoder {
public:
  // startBits: bits of the stream's current byte already taken by what comes before
  // (0..7); they stay zero in the first byte this encoder flushes. sharedPairs: a pair
  // table made by makePairTable for this plan, used instead of one of its own.
  StreamEncoder(const PackPlan& plan, std::size_t n, unsigned startBits = 0,
                const std::uint32_t* sharedPairs = nullptr)
      : m_fill{startBits} {
    m_single = singleCodes(plan);
    m_end = reverseBits(plan.codes[256], plan.code.length[256]) | unsigned{plan.code.length[256]}
                                                                      << 24;
    if (sharedPairs) {
      m_pairs = sharedPairs;
    } else if (n >= kPairTableMin) {
      m_ownPairs = makePairTable(plan);
      m_pairs = m_ownPairs.get();
    }
  }

  // Per byte value: its code, bit-reversed for the LSB-first buffer, and its length in
  // the top byte.
  static std::array<std::uint32_t, 256> singleCodes(const PackPlan& plan) {
    std::array<std::uint32_t, 256> single{};
    for (std::size_t s = 0; s < 256; ++s) {
      const unsigned len = plan.code.length[s];
      single[s] = reverseBits(plan.codes[s], len) | len << 24;
    }
    return single;
  }

  // Entry a | b << 8: the code of a, then that of b; their summed length (<= 22) in a
  // byte array behind the 65536 codes (kPairLengths), so that a step needs no masking.
  static constexpr std::size_t kPairLengths = 65536;
  static std::unique_ptr<std::uint32_t[]> makePairTable(const PackPlan& plan) {
    const auto single = singleCodes(plan);
    std::unique_ptr<std::uint32_t[]> pairs(new std::uint32_t[65536 + 65536 / 4]);
    auto* lengths = reinterpret_cast<std::uint8_t*>(pairs.get() + kPairLengths);
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t eb = single[b];
      for (std::uint32_t a = 0; a < 256; ++a) {
        const std::uint32_t ea = single[a];
        const unsigned la = ea >> 24;
        pairs[a | b << 8] = (ea & 0xFFFFFF) | (eb & 0xFFFFFF) << la;
        lengths[a | b << 8] = static_cast<std::uint8_t>(la + (eb >> 24));
      }
    }
    return pairs;
  }

  bool hasPairs() const { return m_pairs != nullptr; }

  // Encodes `words` 8-byte words from each of two sources, a step of one and then a
  // step of the other, so that the two bit buffers' dependency chains overlap (one
  // alone leaves most of the processor waiting on its shifts). Both need pair tables;
  // the dst pointers advance as in encode.
  static void encodeTwo(StreamEncoder& a, const std::uint8_t* srcA, std::uint8_t*& dstA,
                        StreamEncoder& b, const std::uint8_t* srcB, std::uint8_t*& dstB,
                        std::size_t words) {
    const std::uint32_t* pairA = a.m_pairs;
    const std::uint32_t* pairB = b.m_pairs;
    const auto* lenA = reinterpret_cast<const std::uint8_t*>(pairA + kPairLengths);
    const auto* lenB = reinterpret_cast<const std::uint8_t*>(pairB + kPairLengths);
    std::uint64_t bufA = a.m_buf, bufB = b.m_buf;
    unsigned fillA = a.m_fill, fillB = b.m_fill;
    std::uint8_t* da = dstA;
    std::uint8_t* db = dstB;
    const auto putA = [&](std::uint64_t x) {
      bufA |= static_cast<std::uint64_t>(pairA[x]) << fillA;
      fillA += lenA[x];
    };
    const auto putB = [&](std::uint64_t x) {
      bufB |= static_cast<std::uint64_t>(pairB[x]) << fillB;
      fillB += lenB[x];
    };
    const auto flush = [](std::uint64_t& buf, unsigned& fill, std::uint8_t*& dst) {
      store64(dst, buf);
      dst += fill >> 3;
      buf >>= fill & 56;
      fill &= 7;
    };
    // The pair indices are read as 16-bit loads rather than cut out of one 64-bit load:
    // loads are cheaper here than the shifts and masks that compete with the steps.
    for (std::size_t i = 0; i < words; ++i) {
      const std::uint8_t* pa = srcA + 8 * i;
      const std::uint8_t* pb = srcB + 8 * i;
      putA(load16(pa));
      putB(load16(pb));
      putA(load16(pa + 2));
      putB(load16(pb + 2));
      flush(bufA, fillA, da);
      flush(bufB, fillB, db);
      putA(load16(pa + 4));
      putB(load16(pb + 4));
      putA(load16(pa + 6));
      putB(load16(pb + 6));
      flush(bufA, fillA, da);
      flush(bufB, fillB, db);
    }
    a.m_buf = bufA, a.m_fill = fillA, b.m_buf = bufB, b.m_fill = fillB;
    dstA = da;
    dstB = db;
  }

  // Encodes src[0..n) at dst and returns the end of the whole bytes written; at most
  // 7 bits stay in the buffer. dst needs n * 11 / 8 + 16 bytes.
  std::uint8_t* encode(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
    std::uint64_t buf = m_buf;
    unsigned fill = m_fill;
    const auto put = [&](std::uint32_t e) {
      buf |= static_cast<std::uint64_t>(e & 0xFFFFFF) << fill;
      fill += e >> 24;
    };
    const auto flush = [&] {
      store64(dst, buf);
      dst += fill >> 3;
      buf >>= fill & 56;
      fill &= 7;
    };
    const std::uint8_t* p = src;
    const std::uint8_t* const end = src + n;
    if (m_pairs) {
      const std::uint32_t* pair = m_pairs;
      const auto* length = reinterpret_cast<const std::uint8_t*>(pair + kPairLengths);
      const auto putPair = [&](std::uint64_t x) {
        buf |= static_cast<std::uint64_t>(pair[x]) << fill;
        fill += length[x];
      };
      for (; end - p >= 8; p += 8) {
        putPair(load16(p));
        putPair(load16(p + 2));
        flush();
        putPair(load16(p + 4));
        putPair(load16(p + 6));
        flush();
      }
    } else {
      for (; end - p >= 4; p += 4) {
        put(m_single[p[0]]);
        put(m_single[p[1]]);
        put(m_single[p[2]]);
        put(m_single[p[3]]);
        flush();
      }
    }
    for (; p < end; ++p) {
      put(m_single[*p]);
      flush();
    }
    m_buf = buf;
    m_fill = fill;
    return dst;
  }

  // The end marker's code and the filler: the last bytes of the stream, which ends on a
  // whole 32-bit word.
  std::uint8_t* finish(std::uint8_t* dst, std::uint64_t streamBytesSoFar) {
    const std::uint64_t buf = m_buf | static_cast<std::uint64_t>(m_end & 0xFFFFFF) << m_fill;
    const unsigned fill = m_fill + (m_end >> 24);
    // Bits above fill are zero, so the 8-byte store also writes the zero filler.
    store64(dst, buf);
    const std::size_t bytes = (fill + 7) >> 3;
    const auto pad = static_cast<std::size_t>((4 - (streamBytesSoFar + bytes) % 4) % 4);
    return dst + bytes + pad;
  }

  // The byte that holds the bits not yet flushed (fewer than 8), zero above them.
  std::uint8_t pendingByte() const { return static_cast<std::uint8_t>(m_buf); }

private:
  std::array<std::uint32_t, 256> m_single{};
  std::uint32_t m_end = 0;
  std::unique_ptr<std::uint32_t[]> m_ownPairs;
  const std::uint32_t* m_pairs = nullptr;
  std::uint64_t m_buf = 0;
  unsigned m_fill = 0;
};

bool streamPacked(std::span<const std::uint8_t> image, const PackPlan& plan,
                  const KifPacker::Sink& sink) {
  const std::uint8_t* src = image.data();
  const std::size_t n = image.size();
  StreamEncoder encoder(plan, n);
  const std::size_t blockBytes = std::min(kBlockBytes, n / 8 * kMaxCodeLength + 1024);
  // Uninitialised: every byte handed to the sink is written first.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockBytes]);
  std::uint8_t* const first = block.get();
  writeHeader(first, plan, n);
  std::uint8_t* dst = first + kPackedHeaderSize;
  std::uint64_t sent = 0;
  for (std::size_t at = 0;;) {
    const std::size_t slice = std::min(kSliceBytes, n - at);
    dst = encoder.encode(src + at, slice, dst);
    at += slice;
    if (at == n) break;
    const auto bytes = static_cast<std::size_t>(dst - first);
    if (!sink({first, bytes})) return false;
    sent += bytes;
    dst = first;
  }
  dst = encoder.finish(dst, sent + static_cast<std::uint64_t>(dst - first) - kPackedHeaderSize);
  return sink({first, static_cast<std::size_t>(dst - first)});
}

} // namespace

bool KifPacker::packPlaced(std::span<const std::uint8_t> image, const PlacedSink& sink,
                           unsigned workers, std::size_t minPartBytes) {
  const std::uint8_t* src = image.data();
  const std::size_t n = image.size();
  if (n > 0xFFFFFFFFu) return false;
  if (workers == 0) workers = platform::hardwareThreads();
  // Every piece must flush at least one whole byte of its own before its end, so
  // pieces are never tiny.
  constexpr std::size_t kMinPiece = 64;
  const std::size_t partBytes = std::max(minPartBytes, 2 * kMinPiece);
  const auto parts = static_cast<unsigned>(
      std::clamp<std::size_t>(n / partBytes, 1, std::min<std::size_t>(workers, 64)));
  // Each thread encodes its part as two lanes side by side when the part is big enough
  // for the pair table.
  const unsigned lanes = n >= kPairTableMin && n / parts >= 2 * kMinPiece ? 2 : 1;
  const unsigned pieces = parts * lanes;
  std::vector<std::size_t> bound(pieces + 1);
  for (unsigned k = 0; k <= pieces; ++k) bound[k] = n / pieces * k + (k == pieces ? n % pieces : 0);

  std::vector<std::array<std::uint64_t, 256>> counts(pieces);
  platform::forParts(parts, [&](unsigned t) {
    for (unsigned k = t * lanes; k < (t + 1) * lanes; ++k)
      counts[k] = countBytes(src + bound[k], bound[k + 1] - bound[k]);
  });
  std::array<std::uint64_t, 256> total{};
  for (const auto& c : counts)
    for (std::size_t s = 0; s < 256; ++s) total[s] += c[s];
  const PackPlan plan = planPack(total);
  if (plan.streamBytes > 0xFFFFFFFFu) return false;
  // Where each piece's codes start in the stream, in bits.
  std::vector<std::uint64_t> startBit(pieces + 1, 0);
  for (unsigned k = 0; k < pieces; ++k) {
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < 256; ++s) bits += counts[k][s] * plan.code.length[s];
    startBit[k + 1] = startBit[k] + bits;
  }
  const auto sharedPairs =
      n >= kPairTableMin ? StreamEncoder::makePairTable(plan) : std::unique_ptr<std::uint32_t[]>{};

  std::uint8_t header[kPackedHeaderSize];
  writeHeader(header, plan, n);
  if (!sink(0, {header, sizeof header})) return false;

  // A piece that starts inside a byte does not send that byte: its first bits (head)
  // and the last bits of the piece before (tail) are joined once every piece is done.
  std::vector<std::uint8_t> head(pieces, 0), tail(pieces, 0);
  std::atomic<bool> failed{false};
  struct Lane {
    unsigned piece;
    const std::uint8_t* src;
    std::size_t len;
    std::size_t at;
    StreamEncoder encoder;
    std::unique_ptr<std::uint8_t[]> block;
    std::uint64_t blockPos; // stream offset of block[0]
    bool holdFirst;
    bool finished;
  };
  platform::forParts(parts, [&](unsigned t) {
    std::vector<Lane> mine;
    mine.reserve(lanes);
    for (unsigned k = t * lanes; k < (t + 1) * lanes; ++k) {
      const std::size_t len = bound[k + 1] - bound[k];
      const auto startBits = static_cast<unsigned>(startBit[k] & 7);
      const std::size_t blockBytes = std::min(kBlockBytes, len / 8 * kMaxCodeLength + 1024);
      mine.push_back(Lane{k, src + bound[k], len, 0,
                          StreamEncoder(plan, len, startBits, sharedPairs.get()),
                          std::unique_ptr<std::uint8_t[]>(new std::uint8_t[blockBytes]),
                          startBit[k] >> 3, startBits != 0, false});
    }
    // Sends what a lane's block holds after a slice (the end marker after the last
    // piece's last slice).
    const auto send = [&](Lane& l, std::uint8_t* dst) {
      std::uint8_t* const first = l.block.get();
      const bool done = l.at == l.len;
      if (done && l.piece + 1 == pieces)
        dst = l.encoder.finish(dst, l.blockPos + static_cast<std::uint64_t>(dst - first));
      auto bytes = static_cast<std::size_t>(dst - first);
      const std::uint8_t* out = first;
      std::uint64_t outPos = l.blockPos;
      l.blockPos += bytes;
      if (l.holdFirst && bytes > 0) {
        head[l.piece] = *out++;
        ++outPos;
        --bytes;
        l.holdFirst = false;
      }
      if (bytes > 0 && !sink(kPackedHeaderSize + outPos, {out, bytes})) failed = true;
      if (done) {
        l.finished = true;
        if (l.piece + 1 < pieces) tail[l.piece] = l.encoder.pendingByte();
      }
    };
    // Rounds of one slice per unfinished lane (at least one round, so that an empty
    // image still gets its end marker); two lanes share their common whole words.
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      std::size_t slice[2] = {0, 0};
      std::uint8_t* dst[2] = {nullptr, nullptr};
      unsigned active = 0;
      for (unsigned i = 0; i < mine.size(); ++i) {
        if (mine[i].finished) continue;
        slice[i] = std::min(kSliceBytes, mine[i].len - mine[i].at);
        dst[i] = mine[i].block.get();
        ++active;
      }
      if (active == 0) return;
      std::size_t common = 0;
      if (active == 2 && mine[0].encoder.hasPairs() && mine[1].encoder.hasPairs()) {
        common = std::min(slice[0], slice[1]) / 8;
        StreamEncoder::encodeTwo(mine[0].encoder, mine[0].src + mine[0].at, dst[0], mine[1].encoder,
                                 mine[1].src + mine[1].at, dst[1], common);
      }
      for (unsigned i = 0; i < mine.size(); ++i) {
        Lane& l = mine[i];
        if (l.finished) continue;
        dst[i] = l.encoder.encode(l.src + l.at + 8 * common, slice[i] - 8 * common, dst[i]);
        l.at += slice[i];
        send(l, dst[i]);
      }
    }
  });
  if (failed) return false;
  for (unsigned k = 1; k < pieces; ++k) {
    if ((startBit[k] & 7) == 0) continue;
    const std::uint8_t joined = tail[k - 1] | head[k];
    if (!sink(kPackedHeaderSize + (startBit[k] >> 3), {&joined, 1})) return false;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> KifPacker::pack(std::span<const std::uint8_t> image) {
  if (image.size() > 0xFFFFFFFFu) return std::nullopt;
  std::vector<std::uint8_t> out;
  const bool ok = packPlaced(image, [&](std::uint64_t offset, std::span<const std::uint8_t> block) {
    // The header comes first, before any worker starts: it tells the file's size.
    if (offset == 0) out.resize(kPackedHeaderSize + load32(block.data() + 8));
    std::memcpy(out.data() + offset, block.data(), block.size());
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

bool KifPacker::packTo(std::span<const std::uint8_t> image, const Sink& sink) {
  if (image.size() > 0xFFFFFFFFu) return false;
  const PackPlan plan = planPack(countBytes(image.data(), image.size()));
  if (plan.streamBytes > 0xFFFFFFFFu) return false;
  return streamPacked(image, plan, sink);
}

std::uint64_t KifPacker::packedSize(std::span<const std::uint64_t, 256> counts) {
  return kPackedHeaderSize + planPack(counts).streamBytes;
}

std::optional<std::vector<std::uint8_t>>
KifPacker::packReference(std::span<const std::uint8_t> image) {
  if (image.size() > 0xFFFFFFFFu) return std::nullopt;
  const std::uint8_t* src = image.data();
  const std::size_t n = image.size();

  std::array<std::uint64_t, 256> counts{};
  for (std::size_t k = 0; k < n; ++k) counts[src[k]]++;
  std::size_t i = 0;

  const Code code = buildCode(counts);
  const auto codes = canonicalCodes(code);
  std::uint64_t bits = code.length[256];
  for (std::size_t s = 0; s < 256; ++s) bits += counts[s] * code.length[s];
  const std::uint64_t words = (bits + 31) / 32;
  if (words * 4 > 0xFFFFFFFFu) return std::nullopt;
  const std::size_t streamBytes = static_cast<std::size_t>(words * 4);

  // Codes stored bit-reversed so that the first code bit lands in the lowest free bit.
  std::array<std::uint32_t, 256> emit{};
  std::array<std::uint8_t, 256> len{};
  for (std::size_t s = 0; s < 256; ++s) {
    len[s] = code.length[s];
    emit[s] = reverseBits(codes[s], len[s]);
  }

  std::vector<std::uint8_t> out(kPackedHeaderSize + streamBytes + 8);
  std::memcpy(out.data(), kPackedMagic, 8);
  storeU32(out.data() + 8, static_cast<std::uint32_t>(streamBytes));
  storeU32(out.data() + 12, static_cast<std::uint32_t>(n));
  for (unsigned d = 1; d <= kMaxCodeLength; ++d)
    storeU32(out.data() + 16 + 4 * (d - 1), code.perLength[d]);
  for (std::size_t p = 0; p < 256; ++p) out[60 + p] = static_cast<std::uint8_t>(code.order[p + 1]);

  std::uint8_t* dst = out.data() + kPackedHeaderSize;
  std::uint64_t buf = 0;
  unsigned fill = 0;
  // After two codes fill < 32 + 22 bits; a full low word is stored and dropped without
  // a branch (the store always happens, the pointer moves only when the word is full).
  auto flush = [&] {
    storeU32(dst, static_cast<std::uint32_t>(buf));
    const unsigned full = fill >> 5;
    dst += 4 * full;
    buf >>= 32 * full;
    fill &= 31;
  };
  i = 0;
  for (; i + 2 <= n; i += 2) {
    const std::uint8_t a = src[i], b = src[i + 1];
    buf |= static_cast<std::uint64_t>(emit[a]) << fill;
    fill += len[a];
    buf |= static_cast<std::uint64_t>(emit[b]) << fill;
    fill += len[b];
    flush();
  }
  for (; i < n; ++i) {
    buf |= static_cast<std::uint64_t>(emit[src[i]]) << fill;
    fill += len[src[i]];
    flush();
  }
  buf |= static_cast<std::uint64_t>(reverseBits(codes[256], code.length[256])) << fill;
  fill += code.length[256];
  flush();
  if (fill > 0) {
    storeU32(dst, static_cast<std::uint32_t>(buf));
    dst += 4;
  }
  out.resize(kPackedHeaderSize + streamBytes);
  return out;
}

std::optional<std::uint32_t> KifPacker::unpackedSize(std::span<const std::uint8_t> file,
                                                     std::string* error) {
  Header h;
  if (!parseHeader(file, h, error)) return std::nullopt;
  return h.unpackedBytes;
}

namespace {

// Ranges of at least this many bytes are decoded from several positions at once, in
// windows of kChainWindow (the last one taking up what is left).
constexpr std::size_t kChainMinBytes = std::size_t{64} << 10;
constexpr std::size_t kChainWindow = std::size_t{1} << 20;
// Windows decoded with one chain after a window whose chains did not fall into step.
constexpr unsigned kChainPause = 16;
// Room of each chain but the first: twice its share of a window (of a smaller image,
// twice its share of the image).
std::size_t chainScratchBytes(std::uint64_t unpackedBytes) {
  const std::uint64_t window =
      std::min<std::uint64_t>(unpackedBytes, kChainWindow + kChainMinBytes);
  return static_cast<std::size_t>(2 * window / kChains + 4096);
}

// The ordinary decoder: the table loops, then one symbol at a time with exact bounds.
// `before` is how many bytes of the image come before out (for messages).
bool decodeOrdinary(const Header& h, const DecodeTables& tables, FastState& state,
                    std::uint64_t before, std::string* error) {
  std::uint8_t* const start = state.out;
  if (!tables.hasMulti) {
    // the exact decoder below does it all
  } else if (tables.runLength <= 2) {
    decodeFast<true>(tables, state);
  } else {
    decodeFast<false>(tables, state);
  }
  const std::uint8_t* stream = h.stream;
  const std::size_t streamBytes = h.streamBytes;
  const std::uint64_t totalBits = static_cast<std::uint64_t>(streamBytes) * 8;
  std::uint8_t* out = state.out;
  std::uint64_t bitPos = state.pos;
  while (out < state.end) {
    const std::uint32_t e = tables.single[peekTail(stream, streamBytes, bitPos)];
    const unsigned len = (e >> 16) & 0xFF;
    const std::uint64_t left = h.unpackedBytes - before - static_cast<std::uint64_t>(out - start);
    if (len > totalBits - bitPos) {
      setError(error, "bit stream ends early at byte " +
                          std::to_string(kPackedHeaderSize + (bitPos >> 3)) + " with " +
                          std::to_string(left) + " of " + std::to_string(h.unpackedBytes) +
                          " bytes still to decode");
      return false;
    }
    if ((e & 0xFFFF) == kNoSymbol) {
      setError(error, "bit stream holds the end marker at byte " +
                          std::to_string(kPackedHeaderSize + (bitPos >> 3)) + " with " +
                          std::to_string(left) + " bytes still to decode");
      return false;
    }
    *out++ = static_cast<std::uint8_t>(e);
    bitPos += len;
  }
  state.out = out;
  state.pos = bitPos;
  return true;
}

// Decodes the next (end - out) bytes of the stream from bitPos on, which is left at the
// code boundary after them. `before` is how many bytes earlier calls decoded (for
// messages). With scratch, long ranges are decoded from several positions at once.
bool decodeRange(const Header& h, const DecodeTables& tables, std::uint64_t& bitPos,
                 std::uint8_t* out, std::uint8_t* const end, std::uint64_t before,
                 std::string* error, ChainScratch* scratch = nullptr) {
  // Stream bits per image byte, for the guess of where the second half of a window
  // starts; each window's own figure then guides the next.
  double bitsPerByte = h.unpackedBytes > 0 ? 8.0 * h.streamBytes / h.unpackedBytes : 8.0;
  while (true) {
    const auto left = static_cast<std::size_t>(end - out);
    std::size_t window = left;
    bool chains = scratch && tables.hasMulti && left >= kChainMinBytes;
    if (chains && scratch->pause > 0) {
      --scratch->pause;
      chains = false;
    }
    if (chains && left >= kChainWindow + kChainMinBytes) window = kChainWindow;
    FastState state{h.stream, h.streamBytes, out, out + window, bitPos};
    if (chains) {
      std::array<std::uint64_t, kChains> start{};
      for (unsigned k = 0; k < kChains; ++k)
        start[k] = bitPos + static_cast<std::uint64_t>(bitsPerByte * static_cast<double>(window) *
                                                       k / kChains);
      const bool inStep = tables.runLength <= 2
                              ? decodeChains<true>(tables, state, start, *scratch)
                              : decodeChains<false>(tables, state, start, *scratch);
      if (!inStep) scratch->pause = kChainPause;
    }
    const std::uint64_t startBit = bitPos;
    const auto doneChains = static_cast<std::uint64_t>(state.out - out);
    if (!decodeOrdinary(h, tables, state, before + doneChains, error)) return false;
    bitPos = state.pos;
    if (window > 0)
      bitsPerByte = static_cast<double>(bitPos - startBit) / static_cast<double>(window);
    before += window;
    out += window;
    if (out == end) return true;
  }
}
} // namespace

bool KifPacker::unpackInto(std::span<const std::uint8_t> file, std::span<std::uint8_t> target,
                           std::string* error) {
  Header h;
  if (!parseHeader(file, h, error)) return false;
  if (target.size() != h.unpackedBytes) {
    setError(error, "output buffer does not have the unpacked length");
    return false;
  }
  auto tables = std::make_unique_for_overwrite<DecodeTables>();
  buildTables(h, *tables);
  std::uint64_t bitPos = 0;
  std::optional<ChainScratch> scratch;
  if (h.unpackedBytes >= kChainMinBytes) scratch.emplace(chainScratchBytes(h.unpackedBytes));
  return decodeRange(h, *tables, bitPos, target.data(), target.data() + target.size(), 0, error,
                     scratch ? &*scratch : nullptr);
}

struct KifPacker::Stream::State {
  Header header;
  DecodeTables tables; // written by buildTables
  std::uint64_t bitPos = 0;
  std::uint64_t done = 0;
  bool failed = false;
  std::optional<ChainScratch> scratch;
};

KifPacker::Stream::Stream() = default;
KifPacker::Stream::~Stream() = default;

bool KifPacker::Stream::open(std::span<const std::uint8_t> file, std::string* error) {
  m_state.reset();
  Header h;
  if (!parseHeader(file, h, error)) return false;
  auto state = std::make_unique_for_overwrite<State>();
  state->header = h;
  state->bitPos = 0;
  state->done = 0;
  state->failed = false;
  if (h.unpackedBytes >= kChainMinBytes) state->scratch.emplace(chainScratchBytes(h.unpackedBytes));
  buildTables(h, state->tables);
  m_state = std::move(state);
  return true;
}

std::uint32_t KifPacker::Stream::unpackedSize() const {
  return m_state ? m_state->header.unpackedBytes : 0;
}

std::uint64_t KifPacker::Stream::remaining() const {
  return m_state ? m_state->header.unpackedBytes - m_state->done : 0;
}

std::optional<std::size_t> KifPacker::Stream::next(std::span<std::uint8_t> target,
                                                   std::string* error) {
  if (!m_state || m_state->failed) {
    setError(error, m_state ? "the stream failed before" : "no packed file is open");
    return std::nullopt;
  }
  State& s = *m_state;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(target.size(), remaining()));
  if (!decodeRange(s.header, s.tables, s.bitPos, target.data(), target.data() + n, s.done, error,
                   s.scratch ? &*s.scratch : nullptr)) {
    s.failed = true;
    return std::nullopt;
  }
  s.done += n;
  return n;
}

bool KifPacker::unpackTo(std::span<const std::uint8_t> file, const Sink& sink, std::string* error,
                         std::size_t pieceBytes) {
  Stream stream;
  if (!stream.open(file, error)) return false;
  pieceBytes = std::max<std::size_t>(pieceBytes, 4096);
  std::vector<std::uint8_t> piece(std::min<std::size_t>(pieceBytes, stream.unpackedSize()));
  while (stream.remaining() > 0) {
    const auto n = stream.next(piece, error);
    if (!n) return false;
    if (!sink({piece.data(), *n})) {
      setError(error, "the output refused the unpacked bytes");
      return false;
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> KifPacker::unpack(std::span<const std::uint8_t> file,
                                                           std::string* error) {
  const auto size = unpackedSize(file, error);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  if (!unpackInto(file, out, error)) return std::nullopt;
  return out;
}

} // namespace kif
