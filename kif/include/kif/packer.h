// packer.h: the packed KIF file encoding (KORCKIF1), a canonical Huffman code of the
// whole plain image with codes of at most 11 bits.
//
// Packed file layout (little-endian):
//   0    8    "KORCKIF1"
//   8    4    u32 P: length of the bit stream in bytes, a multiple of 4
//   12   4    u32 U: length of the unpacked image in bytes
//   16   44   11 x u32: number of codes of length 1 .. 11
//   60   256  symbol order: position 255 holds the most frequent byte value
//   316  P    bit stream of 32-bit little-endian words; each word fills from its least
//             significant bit, each code goes in most significant bit first
// The file is exactly 316 + P bytes. The stream holds the codes of the U bytes, then
// the end marker's code (the 257th symbol, never decoded), then filler bits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kif {

inline constexpr std::size_t kPackedHeaderSize = 316;
inline constexpr unsigned kMaxCodeLength = 11;

class KifPacker {
public:
  // The packed file image (316 + P bytes) of `image`. Empty optional only when the
  // image is too large for the u32 length fields.
  static std::optional<std::vector<std::uint8_t>> pack(std::span<const std::uint8_t> image);

  // Receives the packed file in order, in blocks of at most a few hundred KiB; returns
  // false to stop packing.
  using Sink = std::function<bool(std::span<const std::uint8_t>)>;
  // Streams the same bytes as pack() to sink, header first, so that the packed file
  // never needs to be resident as a whole. False when the image is too large for the
  // u32 length fields (nothing is sent then) or when the sink refused a block.
  static bool packTo(std::span<const std::uint8_t> image, const Sink& sink);
  // Receives the packed file as blocks placed at their byte offsets. With several
  // workers it is called from several threads at once, always for disjoint ranges.
  using PlacedSink = std::function<bool(std::uint64_t offset, std::span<const std::uint8_t>)>;
  // Below this many image bytes per worker a part is not worth its own thread.
  static constexpr std::size_t kMinPartBytes = std::size_t{1} << 20;
  // The same bytes as pack(), made by up to `workers` threads (0: one per hardware
  // thread), each counting and then encoding one contiguous part of the image (at least
  // minPartBytes each; the bit offset where a part starts follows from the counts of
  // the parts before it). Every byte of the file is handed to sink exactly once. False
  // when the image is too large for the u32 length fields or when a sink call failed
  // (the other parts stop at their next block).
  static bool packPlaced(std::span<const std::uint8_t> image, const PlacedSink& sink,
                         unsigned workers = 0, std::size_t minPartBytes = kMinPartBytes);
  // Length of the packed file of an image with these byte counts (316 + P).
  static std::uint64_t packedSize(std::span<const std::uint64_t, 256> counts);

  // The one-code-at-a-time encoder that the fast paths above must match byte for byte;
  // kept as their yardstick in tests.
  static std::optional<std::vector<std::uint8_t>>
  packReference(std::span<const std::uint8_t> image);

  // The U unpacked bytes of a packed file image. On a malformed file returns nullopt
  // and, when error is given, a description with the offending field or stream offset.
  // Allocates at most U bytes, and only after checking U <= 8 * P.
  static std::optional<std::vector<std::uint8_t>> unpack(std::span<const std::uint8_t> file,
                                                         std::string* error = nullptr);

  // U from a packed file's header after checking the header (same errors as unpack).
  static std::optional<std::uint32_t> unpackedSize(std::span<const std::uint8_t> file,
                                                   std::string* error = nullptr);
  // Unpacks in pieces of pieceBytes into one reused buffer and hands each piece to sink
  // as it is done, so that the plain image is never resident as a whole. False (with
  // *error) on a malformed file, after the pieces before the fault, or when sink
  // refuses a piece.
  static bool unpackTo(std::span<const std::uint8_t> file, const Sink& sink,
                       std::string* error = nullptr, std::size_t pieceBytes = std::size_t{1} << 20);
  // Unpacks into target, which must hold exactly U bytes (no allocation of the output).
  static bool unpackInto(std::span<const std::uint8_t> file, std::span<std::uint8_t> target,
                         std::string* error = nullptr);

  // Unpacks a packed file a piece at a time into buffers that the caller owns, so that
  // the caller can hand one piece to another thread (a writer) while the next one is
  // decoded. The file's bytes must stay alive and unchanged while the stream is used.
  class Stream {
  public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Checks the header (the same errors as unpack) and builds the decoding tables.
    bool open(std::span<const std::uint8_t> file, std::string* error = nullptr);
    std::uint32_t unpackedSize() const;
    // Bytes not decoded yet.
    std::uint64_t remaining() const;
    // Decodes the next min(target.size(), remaining()) bytes into the start of target
    // and answers how many; nullopt (with *error) on a malformed stream, and for every
    // call after that.
    std::optional<std::size_t> next(std::span<std::uint8_t> target, std::string* error = nullptr);

  private:
    struct State;
    std::unique_ptr<State> m_state;
  };

  // Code lengths (1..11) the packer gives each byte value for these byte counts, and
  // the end marker's length at index 256. Exposed for tests and size measurements.
  static std::vector<std::uint8_t> codeLengths(std::span<const std::uint64_t, 256> counts);
  // Stream bits (codes of the bytes plus the end marker) of the best code table this
  // format can carry for these counts: every one of the 257 symbols coded in 1..11
  // bits (package-merge). The yardstick for the packer's own table.
  static std::uint64_t optimalStreamBits(std::span<const std::uint64_t, 256> counts);
};

} // namespace kif
