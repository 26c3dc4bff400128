#include "kif/packer.h"

#include <gtest/gtest.h>

#include <mutex>

#include <bit>
#include <random>
#include <span>

using kif::KifPacker;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Bytes randomBytes(std::size_t n, unsigned seed, int spread) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> skew(0.15);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(spread == 0 ? rng() : std::min(skew(rng), 255));
  return b;
}

} // namespace

Bytes typicalData(unsigned seed);
namespace {
Bytes zeroRuns(std::size_t n, unsigned seed, int maxRun);
} // namespace

TEST(Packer, UnpackReturnsWhatWasPacked) {
  // Several 1 MiB decoding windows of different kinds: level data, data that does not
  // pack (its codes fall into step late, if at all), long zero runs.
  Bytes windows = typicalData(7);
  for (const Bytes& part : {randomBytes(600000, 15, 0), zeroRuns(400000, 16, 900), typicalData(8)})
    windows.insert(windows.end(), part.begin(), part.end());
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  Bytes fib; // weights that would give a tree far deeper than 11 without the length limit
  for (int i = 0, a = 1, b = 1; i < 24; ++i, std::swap(a, b), b += a)
    fib.insert(fib.end(), a, static_cast<std::uint8_t>(i));
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"all zeros", Bytes(100000, 0)},
      {"all 256 values", all},
      {"random", randomBytes(70001, 1, 0)},
      {"skewed", randomBytes(50003, 2, 1)},
      {"fibonacci counts", fib},
      {"several windows", windows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto packed = KifPacker::pack(c.data);
    ASSERT_TRUE(packed);
    const std::uint32_t p = u32At(*packed, 8);
    EXPECT_EQ(p % 4, 0u);
    EXPECT_EQ(packed->size(), 316 + p);
    EXPECT_EQ(u32At(*packed, 12), c.data.size());
    std::uint64_t kraft = 0, total = 0;
    for (unsigned d = 1; d <= 11; ++d) {
      kraft += std::uint64_t{u32At(*packed, 16 + 4 * (d - 1))} << (11 - d);
      total += u32At(*packed, 16 + 4 * (d - 1));
    }
    EXPECT_EQ(kraft, 2048u);
    EXPECT_EQ(total, 257u);
    std::string error;
    auto back = KifPacker::unpack(*packed, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, c.data);
    // In pieces (the smallest piece size, so runs and codes cross piece ends): the
    // same bytes, and a stream cut short fails with the same reason, never silently.
    Bytes pieces;
    std::size_t calls = 0;
    const auto sink = [&](std::span<const std::uint8_t> piece) {
      ++calls;
      pieces.insert(pieces.end(), piece.begin(), piece.end());
      return true;
    };
    ASSERT_TRUE(KifPacker::unpackTo(*packed, sink, &error, 4096)) << error;
    EXPECT_EQ(pieces, c.data);
    EXPECT_EQ(calls, (c.data.size() + 4095) / 4096);
    if (c.data.size() > 8192) {
      // Keeps the header and the first third of the stream, in whole words.
      Bytes cut(packed->begin(),
                packed->begin() + static_cast<std::ptrdiff_t>(316 + (p - 2 * (p / 3) / 4 * 4)));
      cut[8] = static_cast<std::uint8_t>(cut.size() - 316);
      cut[9] = static_cast<std::uint8_t>((cut.size() - 316) >> 8);
      cut[10] = static_cast<std::uint8_t>((cut.size() - 316) >> 16);
      std::string whole, inPieces;
      EXPECT_FALSE(KifPacker::unpack(cut, &whole));
      EXPECT_FALSE(KifPacker::unpackTo(cut, sink, &inPieces, 4096));
      EXPECT_EQ(inPieces, whole);
    }
  }
}

TEST(Packer, EmptyImageHoldsOnlyTheEndMarkerAndAllValuesLeaveItOut) {
  auto empty = KifPacker::pack({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 320u); // one word with the end marker's code
  Bytes all;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i)
      all.insert(all.end(), static_cast<std::size_t>(i % 7 + 1), static_cast<std::uint8_t>(i));
  auto packed = KifPacker::pack(all);
  ASSERT_TRUE(packed);
  // With every byte value present the end marker is the only entry with count 0, the
  // one left out: the stored order is a permutation of all 256 values.
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) seen[(*packed)[60 + static_cast<std::size_t>(i)]]++;
  for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[static_cast<std::size_t>(v)], 1) << v;
  // Position 255 is the most frequent value (count 7 for i % 7 == 6).
  EXPECT_EQ((*packed)[60 + 255] % 7, 6);
}

// Typical level data: small integers, floats, zero runs and names (every byte value
// occurs). With most byte values unused the prescribed construction gives up a few
// per cent instead: the unused values still take code space at depth 11.
Bytes typicalData(unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> coord(0.f, 2000.f);
  Bytes b;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  while (b.size() < (1u << 20)) {
    const float f = coord(rng) / 2000.f;
    put(static_cast<std::uint32_t>(static_cast<std::int32_t>(coord(rng))));
    put(std::bit_cast<std::uint32_t>(f));
    if (rng() % 8 == 0) b.insert(b.end(), rng() % 64, 0);
    if (rng() % 8 == 0)
      b.insert(b.end(), {'w', 'a', 'l', 'l', static_cast<std::uint8_t>('0' + rng() % 10), 0, 0, 0});
  }
  return b;
}

TEST(Packer, SizeIsWithinOnePercentOfTheBestCodeTable) {
  for (unsigned seed : {3u, 6u}) {
    const Bytes data = typicalData(seed);
    std::array<std::uint64_t, 256> count{};
    for (auto b : data) count[b] += 1;
    const std::uint64_t best = KifPacker::optimalStreamBits(count);
    auto packed = KifPacker::pack(data);
    ASSERT_TRUE(packed);
    EXPECT_LE(static_cast<double>(packed->size() - 316) * 8, static_cast<double>(best) * 1.01 + 32);
  }
}

TEST(Packer, UnpackerAcceptsRepeatedSymbolsAndAnExtraFinalWord) {
  Bytes data = randomBytes(4000, 4, 1);
  auto packed = *KifPacker::pack(data);
  // Position 0 holds the least frequent stored symbol; make it repeat another one.
  packed[60] = packed[61];
  ASSERT_TRUE(KifPacker::unpack(packed));
  // A writer that always emits one more word (ending on a word boundary) is read too.
  Bytes longer = packed;
  longer.insert(longer.end(), 4, 0);
  const std::uint32_t p = u32At(packed, 8) + 4;
  for (int i = 0; i < 4; ++i)
    longer[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
  auto back = KifPacker::unpack(longer);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
}

TEST(Packer, RejectsHostileHeadersWithAReason) {
  const Bytes good = *KifPacker::pack(randomBytes(3000, 5, 1));
  auto with32 = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  Bytes incomplete = with32(16, u32At(good, 16) + 1);
  Bytes bigU = with32(12, 8 * u32At(good, 8) + 1);
  Bytes shortStream = with32(12, u32At(good, 12) + 400); // more bytes than coded
  Bytes badMagic = good;
  badMagic[0] = 'X';
  const Case cases[] = {
      {"header cut", Bytes(good.begin(), good.begin() + 100), "shorter than its 316-byte header"},
      {"magic", badMagic, "KORCKIF1"},
      {"P not a multiple of 4", with32(8, u32At(good, 8) - 2), "multiple of 4"},
      {"P beyond file", with32(8, u32At(good, 8) + 4), "does not match the file length"},
      {"incomplete code", incomplete, "complete code"},
      {"U beyond 8P", bigU, "more than"},
      {"stream ends early", shortStream, "still to decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(KifPacker::unpack(c.file, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

namespace {

// An independent decoder that walks the canonical code one stream bit at a time, as the
// format describes it: no tables, no look-ahead. Returns the decoded bytes, or on
// failure the stream bit where decoding stopped and whether the end marker stopped it.
struct Reference {
  bool ok = false;
  Bytes bytes;
  std::uint64_t failBit = 0;
  bool endMarker = false;
};

Reference referenceUnpack(const Bytes& file) {
  Reference r;
  const std::uint32_t p = u32At(file, 8), u = u32At(file, 12);
  std::uint32_t perLength[12] = {};
  for (unsigned d = 1; d <= 11; ++d) perLength[d] = u32At(file, 16 + 4 * (d - 1));
  const std::uint64_t totalBits = std::uint64_t{p} * 8;
  std::uint64_t bit = 0;
  while (r.bytes.size() < u) {
    const std::uint64_t start = bit;
    std::uint32_t code = 0, first = 0;
    int index = 255; // symbol position of the first code of the current length
    bool done = false;
    for (unsigned len = 1; len <= 11 && !done; ++len) {
      if (bit >= totalBits) {
        r.failBit = start;
        return r;
      }
      code = code << 1 | ((u32At(file, 316 + 4 * (bit / 32)) >> (bit % 32)) & 1u);
      ++bit;
      if (code - first < perLength[len]) {
        const int at = index - static_cast<int>(code - first);
        if (at < 0) {
          r.failBit = start;
          r.endMarker = true;
          return r;
        }
        r.bytes.push_back(file[60 + static_cast<std::size_t>(at)]);
        done = true;
      } else {
        index -= static_cast<int>(perLength[len]);
        first = (first + perLength[len]) << 1;
      }
    }
  }
  r.ok = true;
  return r;
}

Bytes withU32(Bytes b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// Zero runs of random length between skewed bytes; zeroShare steers how short the
// most frequent symbol's code gets (1 or 2 bits), which selects the run expansion.
Bytes zeroRuns(std::size_t n, unsigned seed, int maxRun) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> skew(0.2);
  Bytes b;
  while (b.size() < n) {
    b.insert(b.end(), static_cast<std::size_t>(rng() % static_cast<unsigned>(maxRun + 1)), 0);
    for (int k = static_cast<int>(rng() % 24); k-- > 0;)
      b.push_back(static_cast<std::uint8_t>(1 + std::min(skew(rng), 254)));
  }
  b.resize(n);
  return b;
}

} // namespace

// The table-driven decoder (multi-symbol lookups, zero-run expansion, exact tail) must
// agree byte for byte with the bit-at-a-time reference, and fail exactly where it fails.
TEST(Packer, FastDecoderAgreesWithTheBitByBitReference) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"all 256 values", all},
      {"random", randomBytes(20011, 7, 0)},
      {"skewed", randomBytes(30011, 8, 1)},
      {"short zero runs", zeroRuns(40000, 9, 8)},
      {"long zero runs", zeroRuns(60000, 10, 300)},
      {"very long zero runs", zeroRuns(60000, 11, 3000)},
  };
  // Lengths around every word, pass and run-window boundary, and around the 4096
  // entries of the lookup table; each also 8 KiB longer, as images below 8 KiB are
  // decoded without the multi-symbol table.
  std::vector<std::size_t> lengths;
  for (std::size_t n : {2,  3,  4,  5,  7,  8,  9,   31,  32,  33,  39,   40,   41,  63,
                        64, 65, 66, 95, 96, 97, 127, 128, 129, 200, 4095, 4096, 4097}) {
    lengths.push_back(n);
    lengths.push_back(8192 + n);
  }
  for (std::size_t n : lengths) {
    inputs.push_back({"zeros " + std::to_string(n), Bytes(n, 0)});
    inputs.push_back({"skewed " + std::to_string(n), randomBytes(n, static_cast<unsigned>(n), 1)});
    inputs.push_back({"runs " + std::to_string(n), zeroRuns(n, static_cast<unsigned>(n), 70)});
  }
  // Long enough to be decoded from two positions at once (64 KiB and more): the second
  // position starts inside codes and must fall into step, or be given up (a uniform
  // image has codes of 8 bits and 9 bits only, and rarely the 9-bit ones), without
  // changing a byte or an error.
  Bytes uniform;
  for (int r = 0; r < 300; ++r)
    for (int i = 0; i < 256; ++i) uniform.push_back(static_cast<std::uint8_t>(i * 73 + r));
  Bytes mixed = typicalData(5);
  mixed.resize(150000);
  const Bytes runs = zeroRuns(90000, 13, 400);
  mixed.insert(mixed.end(), runs.begin(), runs.end());
  inputs.push_back({"long uniform", uniform});
  inputs.push_back({"long mixed", mixed});
  inputs.push_back({"long random", randomBytes(200003, 14, 0)});
  bool sawLength[3] = {};
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    const Bytes packed = *KifPacker::pack(data);
    sawLength[u32At(packed, 16) == 1 ? 1 : u32At(packed, 20) > 0 ? 2 : 0] = true;
    const std::uint32_t u = u32At(packed, 12), p = u32At(packed, 8);
    // Both stream endings (as written, and with one more word), the image cut short,
    // and images claimed longer than the stream holds (end marker, then end of stream).
    Bytes longer = withU32(packed, 8, p + 4);
    longer.insert(longer.end(), 4, 0);
    std::vector<Bytes> files = {packed,
                                longer,
                                withU32(packed, 12, u / 2),
                                withU32(packed, 12, u + 1),
                                withU32(packed, 12, std::min(u + 40, 8 * p)),
                                withU32(longer, 12, std::min(u + 40, 8 * p + 32))};
    if (p >= 64) {
      // Damage in the stream's second half, where the second position starts: every
      // byte after it decodes to something else, or the end marker turns up early.
      for (std::size_t at : {p / 2, p / 2 + 5, p - 9}) {
        Bytes damaged = packed;
        damaged[316 + at] ^= 0x5A;
        files.push_back(damaged);
      }
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
      SCOPED_TRACE("variant " + std::to_string(f));
      const Reference want = referenceUnpack(files[f]);
      std::string error;
      const auto got = KifPacker::unpack(files[f], &error);
      ASSERT_EQ(got.has_value(), want.ok) << error;
      if (want.ok) {
        EXPECT_EQ(*got, want.bytes);
        if (f < 2) {
          EXPECT_EQ(*got, data);
        }
      } else {
        EXPECT_NE(error.find(want.endMarker ? "end marker" : "ends early"), std::string::npos)
            << error;
        const std::string at = "at byte " + std::to_string(316 + want.failBit / 8) + " with " +
                               std::to_string(u32At(files[f], 12) - want.bytes.size());
        EXPECT_NE(error.find(at), std::string::npos) << error << " / " << at;
      }
    }
  }
  // Both run expansions (1- and 2-bit zero codes) and the plain loop were reached.
  EXPECT_TRUE(sawLength[0] && sawLength[1] && sawLength[2]);
}

// The stream decodes into the caller's buffers of any size, pieces ending inside codes'
// runs and multi-symbol entries; a fault is reported once, at its place, and every
// later call fails too instead of decoding from a wrong bit position.
TEST(Packer, StreamDecodesIntoBuffersOfAnySizeAndStaysFailed) {
  Bytes data = zeroRuns(300007, 12, 500);
  const Bytes typical = typicalData(4);
  data.insert(data.end(), typical.begin(), typical.begin() + 200000);
  const Bytes packed = *KifPacker::pack(data);
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4097}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    KifPacker::Stream stream;
    ASSERT_TRUE(stream.open(packed));
    EXPECT_EQ(stream.unpackedSize(), data.size());
    Bytes got, buffer(piece);
    while (stream.remaining() > 0) {
      const auto n = stream.next(buffer);
      ASSERT_TRUE(n);
      ASSERT_EQ(*n, std::min<std::size_t>(piece, data.size() - got.size()));
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_TRUE(got == data);
    EXPECT_EQ(stream.next(buffer), std::size_t{0}); // nothing left
  }
  // Claimed longer than its stream: the whole-image error, then failure for good.
  const Bytes cut = withU32(packed, 12, u32At(packed, 12) + 40);
  std::string whole, inPieces, after;
  ASSERT_FALSE(KifPacker::unpack(cut, &whole));
  KifPacker::Stream stream;
  ASSERT_TRUE(stream.open(cut));
  Bytes buffer(4096);
  std::optional<std::size_t> n;
  while ((n = stream.next(buffer, &inPieces)) && *n > 0) {
  }
  EXPECT_FALSE(n);
  EXPECT_EQ(inPieces, whole);
  EXPECT_FALSE(stream.next(buffer, &after));
  EXPECT_FALSE(after.empty());
  // A damaged header is refused by open, and nothing decodes afterwards.
  EXPECT_FALSE(stream.open(withU32(packed, 8, 4)));
  EXPECT_FALSE(stream.next(buffer));
}

// The fast encoders (four codes per flush for small images, two-symbol pair table for
// large ones, blockwise streaming) against the one-code-at-a-time encoder, byte for byte.
TEST(Packer, FastEncodersGiveTheReferenceBytes) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  Bytes fib;
  for (int i = 0, a = 1, b = 1; i < 24; ++i, std::swap(a, b), b += a)
    fib.insert(fib.end(), a, static_cast<std::uint8_t>(i));
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"all 256 values", all},
      {"fibonacci counts", fib},
      {"all zeros", Bytes(300000, 0)},
      {"random", randomBytes(70001, 1, 0)},
      {"skewed", randomBytes(50003, 2, 1)},
      {"long skewed", randomBytes(600007, 3, 1)},
      {"long random", randomBytes(530000, 4, 0)},
  };
  // Around word ends, the pair table threshold (64 KiB) and the 256 KiB slices.
  constexpr std::size_t kKi = 1024;
  for (std::size_t n : std::initializer_list<std::size_t>{
           2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64 * kKi - 1, 64 * kKi, 64 * kKi + 1,
           256 * kKi - 1, 256 * kKi, 256 * kKi + 1, 512 * kKi + 3}) {
    inputs.push_back({"skewed " + std::to_string(n), randomBytes(n, static_cast<unsigned>(n), 1)});
    inputs.push_back({"random " + std::to_string(n), randomBytes(n, static_cast<unsigned>(n), 0)});
  }
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    const auto want = KifPacker::packReference(data);
    ASSERT_TRUE(want);
    const auto got = KifPacker::pack(data);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == *want);
    Bytes streamed;
    std::size_t blocks = 0;
    ASSERT_TRUE(KifPacker::packTo(data, [&](std::span<const std::uint8_t> block) {
      streamed.insert(streamed.end(), block.begin(), block.end());
      ++blocks;
      return true;
    }));
    EXPECT_TRUE(streamed == *want);
    std::array<std::uint64_t, 256> counts{};
    for (auto b : data) counts[b]++;
    EXPECT_EQ(KifPacker::packedSize(counts), want->size());
    // A sink that refuses stops the packing.
    std::size_t calls = 0;
    EXPECT_FALSE(KifPacker::packTo(data, [&](std::span<const std::uint8_t>) {
      ++calls;
      return false;
    }));
    EXPECT_EQ(calls, 1u);
    // Several workers, each on a part of the image, parts as small as allowed: the
    // parts' bits meet inside bytes and at byte edges; the file is the same.
    for (unsigned workers : {2u, 3u, 7u}) {
      SCOPED_TRACE(workers);
      Bytes placed(want->size(), 0);
      std::vector<int> written(want->size(), 0);
      std::mutex lock;
      ASSERT_TRUE(KifPacker::packPlaced(
          data,
          [&](std::uint64_t at, std::span<const std::uint8_t> block) {
            std::lock_guard<std::mutex> hold(lock);
            if (at + block.size() > placed.size()) return false;
            for (std::size_t i = 0; i < block.size(); ++i) {
              placed[at + i] = block[i];
              ++written[at + i];
            }
            return true;
          },
          workers, 64));
      EXPECT_TRUE(placed == *want);
      EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](int w) { return w == 1; }))
          << "every byte is handed over exactly once";
    }
    // A refusal after the header fails the whole packing.
    EXPECT_FALSE(KifPacker::packPlaced(
        data, [](std::uint64_t at, std::span<const std::uint8_t>) { return at == 0; }, 3, 64));
  }
}
