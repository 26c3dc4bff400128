// ilbm.h: the chunk kinds of the layered images (FORM ILBM and FORM MIPM), the picture
// choice, mip levels and the row decoder of bit-plane data.
//
// Each class transfers its fields in file order through IffSerialContext, so one
// description serves reading and writing. All multi-byte fields are big-endian.
#pragma once

#include "iff/iff.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace iff {

inline constexpr IffId kIdIlbm = iffId("ILBM");
inline constexpr IffId kIdMipm = iffId("MIPM");
inline constexpr IffId kIdBmhd = iffId("BMHD");
inline constexpr IffId kIdCmap = iffId("CMAP");
inline constexpr IffId kIdBody = iffId("BODY");
inline constexpr IffId kIdGrab = iffId("GRAB");
inline constexpr IffId kIdTran = iffId("TRAN");
inline constexpr IffId kIdAlph = iffId("ALPH");
inline constexpr IffId kIdS3tc = iffId("S3TC");
inline constexpr IffId kIdCont = iffId("CONT");

// The most bit planes a row value can hold.
inline constexpr unsigned kIlbmMaxPlanes = 32;

// Registers the eight kinds (context ILBM: BMHD CMAP BODY GRAB TRAN ALPH S3TC; context
// MIPM: CONT). Idempotent: registers only when (ILBM, BMHD) is not already ours.
void registerIlbmChunkKinds();

// BMHD, 20 bytes: the bitmap header.
class IlbmHeaderChunk final : public IffChunk {
public:
  IlbmHeaderChunk() : IffChunk{kIdBmhd} {}
  bool serialise(IffSerialContext& ctx) override;

  std::uint16_t width = 0, height = 0;
  std::uint16_t x = 0, y = 0; // position, kept
  std::uint8_t planes = 0;
  std::uint8_t masking = 0;     // kept; a mask plane is never read
  std::uint8_t compression = 0; // 0 none, 1 ByteRun1 (the row decoder takes any non-zero as 1)
  std::uint8_t pad = 0;
  std::uint16_t transparentIndex = 0;
  std::uint8_t xAspect = 0, yAspect = 0;
  std::uint16_t pageWidth = 0, pageHeight = 0;
};

struct IlbmRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const IlbmRgb&) const = default;
};

// CMAP: 3-byte entries red, green, blue; length/3 entries, surplus bytes skipped.
class IlbmPaletteChunk final : public IffChunk {
public:
  IlbmPaletteChunk() : IffChunk{kIdCmap} {}
  bool serialise(IffSerialContext& ctx) override;
  std::vector<IlbmRgb> entries;
};

// BODY: bit-plane data as one raw block, decoded row by row on demand.
//
// Row decoding: width W, planes P (at most 32), compression c. Each plane row is
// ceil(W/8) bytes (not rounded to even), leftmost pixel in the top bit; planes of an
// image row go from plane 0 (least significant bit) upwards; rows go top down. With
// c != 0 each image row is ByteRun1-packed on its own: control n < 128 copies n+1
// literal bytes, n > 128 repeats the next byte 257-n times, n = 128 is skipped. A run
// reaching past the row's end is cut there.
class IlbmBodyChunk : public IffChunk {
public:
  IlbmBodyChunk() : IffChunk{kIdBody} {}
  bool serialise(IffSerialContext& ctx) override;

  // Prepares decoding with the header's width, planes and compression. False (and no
  // buffer) when there is no data, no header, more than 32 planes, or a size the data
  // cannot possibly hold.
  virtual bool startDecode(const IlbmHeaderChunk* header);
  // The next row: W pixel values, or null when the data runs out (the row fails).
  const std::uint32_t* nextRow();
  // The next row as plane bytes: P plane rows of ceil(W/8) bytes, plane 0 first, the
  // leftmost pixel in each byte's top bit; null when the data runs out. For callers
  // that turn planes into their own pixel form in one pass. Valid until the next call.
  const std::uint8_t* nextPlaneRow();
  // Unpacks the next `rows` rows in one pass (at most the rows startDecode was given),
  // for callers that must know every row decodes before they use the first; the
  // following nextPlaneRow calls hand them out without further work. False, with the
  // failing row's number relative to the first, when one of them fails (the decode can
  // go no further then).
  bool unpackAhead(std::uint32_t rows, std::uint32_t& failed);
  // Row r (counted from the first) of those unpackAhead unpacked, in nextPlaneRow's
  // form, whether or not nextPlaneRow has handed it out yet; null past them.
  const std::uint8_t* unpackedRow(std::uint32_t r) const {
    return r < m_aheadRows ? m_ahead.get() + m_rowBytes * r : nullptr;
  }
  void endDecode();

  // The fewest data bytes that can hold `rows` rows of this geometry (compressed or
  // not); used to refuse sizes a file cannot hold before allocating anything.
  static std::uint64_t minimumDataSize(std::uint32_t width, std::uint32_t planes,
                                       std::uint32_t rows, bool compressed);

  std::vector<std::uint8_t> data;

protected:
  IlbmBodyChunk(IffId chunkId) : IffChunk{chunkId} {}
  bool startDecodeWith(std::uint32_t width, std::uint32_t planes, std::uint8_t compression,
                       std::uint32_t rows, std::size_t dataOffset);

private:
  bool unpackRow(std::uint8_t* out);
  // Decode state.
  std::uint32_t m_width = 0;
  std::uint32_t m_planes = 0;
  std::uint8_t m_compression = 0;
  std::size_t m_readPos = 0;
  std::size_t m_left = 0;
  std::size_t m_rowBytes = 0; // plane bytes of one image row
  std::vector<std::uint32_t> m_row;
  // One image row of plane bytes plus slack, so that short runs are written as whole
  // 16-byte blocks (the bytes past m_rowBytes are scratch).
  std::vector<std::uint8_t> m_packed;
  // Rows unpacked ahead (unpackAhead) and the next of them to hand out.
  std::unique_ptr<std::uint8_t[]> m_ahead;
  std::uint32_t m_aheadRows = 0, m_aheadNext = 0;
};

// ALPH: a 6-byte header (width, height, planes, compression), then plane data decoded
// like a BODY with its own header values (the row count is the image's BMHD height).
class IlbmAlphaChunk final : public IlbmBodyChunk {
public:
  IlbmAlphaChunk() : IlbmBodyChunk{kIdAlph} {}
  bool serialise(IffSerialContext& ctx) override;
  // `header` is the image's BMHD (for the row count).
  bool startDecode(const IlbmHeaderChunk* header) override;

  std::uint16_t alphaWidth = 0, alphaHeight = 0;
  std::uint8_t alphaPlanes = 0, alphaCompression = 0;
};

// GRAB, 4 bytes: the hot spot, kept.
class IlbmGrabChunk final : public IffChunk {
public:
  IlbmGrabChunk() : IffChunk{kIdGrab} {}
  bool serialise(IffSerialContext& ctx) override;
  std::uint16_t x = 0, y = 0;
};

// TRAN, 8 bytes: present flag, two kept 16-bit values, the transparent colour.
class IlbmTransparencyChunk final : public IffChunk {
public:
  IlbmTransparencyChunk() : IffChunk{kIdTran} {}
  bool serialise(IffSerialContext& ctx) override;
  std::uint8_t present = 0;
  std::uint16_t value1 = 0, value2 = 0;
  IlbmRgb colour;
};

inline constexpr std::uint32_t kFourCcDxt1 = 0x31545844; // "DXT1" read little-endian
inline constexpr std::uint32_t kFourCcDxt2 = 0x32545844;
inline constexpr std::uint32_t kFourCcDxt3 = 0x33545844;
inline constexpr std::uint32_t kFourCcDxt4 = 0x34545844;
inline constexpr std::uint32_t kFourCcDxt5 = 0x35545844;

// S3TC: a block-compressed surface. The FourCC lies big-endian in the file, so DXT1
// reads "1TXD" in a dump. The data size field must not exceed the chunk.
class IlbmS3tcChunk final : public IffChunk {
public:
  IlbmS3tcChunk() : IffChunk{kIdS3tc} {}
  bool serialise(IffSerialContext& ctx) override;
  bool hasOwnAlpha() const { return fourCc != kFourCcDxt1; }

  std::uint32_t field0 = 0; // kept
  std::uint32_t fourCc = 0;
  std::uint16_t field8 = 0, field10 = 0, field12 = 0; // kept
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> data; // size = the data size field
};

// CONT, 2 bytes: the number of mip levels below the full-size image, and a kept byte.
class MipMapContentsChunk final : public IffChunk {
public:
  MipMapContentsChunk() : IffChunk{kIdCont} {}
  bool serialise(IffSerialContext& ctx) override;
  std::uint8_t count = 0;
  std::uint8_t second = 0;
};

// ---- Picture choice ----------------------------------------------------------------

// The chosen picture and the chunks found by lookup from it. Pointers into the tree:
// valid while the tree lives. Exactly one of body and s3tc is set when found().
struct IlbmPicture {
  IlbmBodyChunk* body = nullptr;
  IlbmS3tcChunk* s3tc = nullptr;
  IlbmHeaderChunk* header = nullptr;
  IlbmPaletteChunk* palette = nullptr;
  IlbmAlphaChunk* alpha = nullptr;
  IlbmTransparencyChunk* transparency = nullptr;
  bool found() const { return body || s3tc; }
};

enum class PictureKind { Any, Body, S3tc };

// Within `root` (the top-level chunk or a level LIST): the BODY in a FORM ILBM whose
// BMHD has the most planes (the first of equal depth; a body without BMHD is passed
// over); else the first S3TC in a FORM ILBM. `kind` limits the search to one kind.
IlbmPicture choosePicture(IffComposite* root, PictureKind kind = PictureKind::Any);
IlbmPicture choosePicture(const IffFile& file, PictureKind kind = PictureKind::Any);

// The first CONT in a FORM MIPM, or null.
MipMapContentsChunk* findMipContents(const IffFile& file);
// The level LISTs (type ILBM or 0) among the children of the container that holds the
// FORM MIPM, in order. Empty when there is no CONT or the FORM has no container.
std::vector<IffComposite*> mipLevelLists(const IffFile& file);
// Level k (from 1): the picture of the k-th level LIST; not found when k is beyond the
// levels that exist, whatever the CONT count says.
IlbmPicture chooseMipLevel(const IffFile& file, unsigned k, PictureKind kind = PictureKind::Any);

} // namespace iff
