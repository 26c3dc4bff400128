// ilbm.cpp: image chunk kinds, the row decoder, picture choice and mip levels.
#include "iff/ilbm.h"

#include "planar.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace iff {

namespace {
template <class T>
IffChunk* make(IffId) {
  return new (std::nothrow) T();
}
} // namespace

void registerIlbmChunkKinds() {
  if (IffChunkRegistry::find(kIdIlbm, kIdBmhd) == &make<IlbmHeaderChunk>) return;
  IffChunkRegistry::registerKind(kIdIlbm, kIdBmhd, &make<IlbmHeaderChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdCmap, &make<IlbmPaletteChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdBody, &make<IlbmBodyChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdGrab, &make<IlbmGrabChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdTran, &make<IlbmTransparencyChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdAlph, &make<IlbmAlphaChunk>);
  IffChunkRegistry::registerKind(kIdIlbm, kIdS3tc, &make<IlbmS3tcChunk>);
  IffChunkRegistry::registerKind(kIdMipm, kIdCont, &make<MipMapContentsChunk>);
}

// ---- Field transfers ---------------------------------------------------------------

bool IlbmHeaderChunk::serialise(IffSerialContext& ctx) {
  ctx.u16(width);
  ctx.u16(height);
  ctx.u16(x);
  ctx.u16(y);
  ctx.u8(planes);
  ctx.u8(masking);
  ctx.u8(compression);
  ctx.u8(pad);
  ctx.u16(transparentIndex);
  ctx.u8(xAspect);
  ctx.u8(yAspect);
  ctx.u16(pageWidth);
  ctx.u16(pageHeight);
  return !ctx.failed();
}

bool IlbmPaletteChunk::serialise(IffSerialContext& ctx) {
  if (ctx.reading()) entries.assign(static_cast<std::size_t>(ctx.remaining() / 3), IlbmRgb{});
  for (auto& e : entries) ctx.rgb(e.r, e.g, e.b);
  return !ctx.failed();
}

bool IlbmBodyChunk::serialise(IffSerialContext& ctx) {
  endDecode();
  ctx.rest(data);
  return !ctx.failed();
}

bool IlbmAlphaChunk::serialise(IffSerialContext& ctx) {
  ctx.u16(alphaWidth);
  ctx.u16(alphaHeight);
  ctx.u8(alphaPlanes);
  ctx.u8(alphaCompression);
  return IlbmBodyChunk::serialise(ctx);
}

bool IlbmGrabChunk::serialise(IffSerialContext& ctx) {
  ctx.u16(x);
  ctx.u16(y);
  return !ctx.failed();
}

bool IlbmTransparencyChunk::serialise(IffSerialContext& ctx) {
  ctx.u8(present);
  ctx.u16(value1);
  ctx.u16(value2);
  ctx.rgb(colour.r, colour.g, colour.b);
  return !ctx.failed();
}

bool IlbmS3tcChunk::serialise(IffSerialContext& ctx) {
  ctx.u32(field0);
  ctx.u32(fourCc);
  ctx.u16(field8);
  ctx.u16(field10);
  ctx.u16(field12);
  ctx.u16(width);
  ctx.u16(height);
  std::uint32_t size = static_cast<std::uint32_t>(data.size());
  ctx.u32(size);
  if (ctx.reading()) {
    // The size field is checked against the chunk before anything is allocated.
    if (ctx.failed() || size > static_cast<std::uint64_t>(ctx.remaining())) {
      ctx.setError();
      data.clear();
      return false;
    }
    data.resize(size);
  }
  ctx.raw(data.data(), data.size());
  return !ctx.failed();
}

bool MipMapContentsChunk::serialise(IffSerialContext& ctx) {
  ctx.u8(count);
  ctx.u8(second);
  return !ctx.failed();
}

// ---- Row decoder -------------------------------------------------------------------

namespace {
// Scratch past the row's end of the unpack buffer: runs of up to this many bytes are
// copied or filled as one block.
constexpr std::size_t kRunBlock = 16;
} // namespace

std::uint64_t IlbmBodyChunk::minimumDataSize(std::uint32_t width, std::uint32_t planes,
                                             std::uint32_t rows, bool compressed) {
  const std::uint64_t rowBytes = std::uint64_t{planes} * ((std::uint64_t{width} + 7) / 8);
  if (!compressed) return rowBytes * rows;
  // ByteRun1 gives at most 128 bytes per 2 input bytes, and runs stop at each row.
  return ((rowBytes + 127) / 128) * 2 * rows;
}

bool IlbmBodyChunk::startDecode(const IlbmHeaderChunk* header) {
  if (!header) return false;
  return startDecodeWith(header->width, header->planes, header->compression, header->height, 0);
}

bool IlbmBodyChunk::startDecodeWith(std::uint32_t width, std::uint32_t planes,
                                    std::uint8_t compression, std::uint32_t rows,
                                    std::size_t dataOffset) {
  endDecode();
  if (data.size() <= dataOffset || planes > kIlbmMaxPlanes) return false;
  const std::size_t avail = data.size() - dataOffset;
  if (minimumDataSize(width, planes, rows, compression != 0) > avail) return false;
  m_width = width;
  m_planes = planes;
  m_compression = compression;
  m_readPos = dataOffset;
  m_left = avail;
  m_rowBytes = static_cast<std::size_t>(planes) * ((width + 7) / 8);
  m_row.assign(width, 0);
  m_packed.assign(m_rowBytes + kRunBlock, 0);
  return true;
}

void IlbmBodyChunk::endDecode() {
  m_row = {};
  m_packed = {};
  m_ahead.reset();
  m_aheadRows = m_aheadNext = 0;
  m_rowBytes = 0;
  m_left = 0;
}

bool IlbmBodyChunk::unpackRow(std::uint8_t* out) {
  const std::size_t need = m_rowBytes;
  const std::uint8_t* in = data.data();
  // The position and count live in locals: every store through `out` may alias the
  // members, which would otherwise be reloaded after each one.
  std::size_t pos = m_readPos;
  std::size_t left = m_left;
  bool ok = true;
  if (m_compression == 0) {
    if (left < need) return false;
    if (need) std::memcpy(out, in + pos, need);
    pos += need;
    left -= need;
  } else {
    std::size_t done = 0;
    while (done < need) {
      if (left == 0) {
        ok = false;
        break;
      }
      const std::uint8_t n = in[pos++];
      --left;
      if (n < 128) {
        const std::size_t count = std::size_t{n} + 1;
        if (count <= kRunBlock && left >= kRunBlock) {
          // The block read stays inside the data and, as done < need, the block write
          // inside the buffer's scratch; its surplus is overwritten next or ignored. A
          // run past the row's end leaves done >= need, ending the row with its
          // surplus literal bytes passed over, as below.
          std::memcpy(out + done, in + pos, kRunBlock);
          done += count;
          pos += count;
          left -= count;
          continue;
        }
        const std::size_t take = std::min(count, need - done);
        if (take > left) {
          ok = false;
          break;
        }
        std::memcpy(out + done, in + pos, take);
        done += take;
        // Literal bytes beyond the row's end are passed over (the run ends with the row).
        const std::size_t step = std::min(count, left);
        pos += step;
        left -= step;
      } else if (n > 128) {
        if (left == 0) {
          ok = false;
          break;
        }
        const std::uint8_t v = in[pos++];
        --left;
        const std::size_t count = 257u - n;
        if (count <= kRunBlock) {
          std::memset(out + done, v, kRunBlock);
          done += count;
          continue;
        }
        const std::size_t take = std::min(count, need - done);
        std::memset(out + done, v, take);
        done += take;
      }
      // n == 128: no output; the next byte is a control byte.
    }
  }
  m_readPos = pos;
  m_left = left;
  return ok;
}

const std::uint8_t* IlbmBodyChunk::nextPlaneRow() {
  if (m_packed.size() != m_rowBytes + kRunBlock) return nullptr; // not started
  if (m_aheadNext < m_aheadRows) return m_ahead.get() + m_rowBytes * m_aheadNext++;
  if (!unpackRow(m_packed.data())) return nullptr;
  return m_packed.data();
}

bool IlbmBodyChunk::unpackAhead(std::uint32_t rows, std::uint32_t& failed) {
  failed = 0;
  if (m_packed.size() != m_rowBytes + kRunBlock) return false; // not started
  if (m_aheadNext < m_aheadRows) return false;                 // rows still waiting
  // Bounded by the data: startDecode saw that they can hold this many rows.
  m_ahead.reset(new (std::nothrow) std::uint8_t[m_rowBytes * rows + kRunBlock]);
  m_aheadRows = m_aheadNext = 0;
  if (!m_ahead) return false;
#ifdef MADV_POPULATE_WRITE
  // Fault the pages in with one call rather than one trap per page as rows land.
  const std::size_t bytes = m_rowBytes * rows;
  if (bytes >= (std::size_t{256} << 10)) {
    const auto page = static_cast<std::uintptr_t>(4096);
    const auto from = (reinterpret_cast<std::uintptr_t>(m_ahead.get()) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(m_ahead.get()) + bytes) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
#endif
  // Each row's block scratch lands on the next row, which overwrites it.
  for (std::uint32_t r = 0; r < rows; ++r) {
    if (!unpackRow(m_ahead.get() + m_rowBytes * r)) {
      failed = r;
      m_ahead.reset();
      return false;
    }
  }
  m_aheadRows = rows;
  return true;
}

const std::uint32_t* IlbmBodyChunk::nextRow() {
  if (m_row.size() != m_width || (m_width && m_row.empty())) return nullptr;
  const std::uint8_t* planes = nextPlaneRow();
  if (!planes) return nullptr;
  const std::size_t rb = (m_width + 7) / 8;
  const std::size_t fullColumns = m_width / 8;
  const std::size_t tail = m_width % 8;
  std::uint32_t* row = m_row.data();
  if (m_planes == 0) std::fill(row, row + m_width, 0u);
  // Planes go in groups of eight, one transpose per column byte; the first group
  // assigns the values, later groups add their bits above.
  for (std::uint32_t group = 0; group * 8 < m_planes; ++group) {
    const unsigned count = std::min<std::uint32_t>(8, m_planes - group * 8);
    const std::uint8_t* base = planes + static_cast<std::size_t>(group) * 8 * rb;
    const unsigned shift = group * 8;
    const bool first = group == 0;
    for (std::size_t j = 0; j < rb; ++j) {
      const std::uint64_t v = planar::column(base, rb, j, count);
      const std::size_t n = j < fullColumns ? 8 : tail;
      std::uint32_t* dst = row + j * 8;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t bits = static_cast<std::uint32_t>((v >> (8 * k)) & 0xFF) << shift;
        dst[k] = first ? bits : dst[k] | bits;
      }
    }
  }
  return row;
}

bool IlbmAlphaChunk::startDecode(const IlbmHeaderChunk* header) {
  if (!header) return false;
  // The plane data follows the 6-byte header inside `data`'s logical chunk; `data`
  // holds only the plane data here, so the offset is 0.
  return startDecodeWith(alphaWidth, alphaPlanes, alphaCompression, header->height, 0);
}

// ---- Picture choice ----------------------------------------------------------------

namespace {
template <class T>
T* lookupAs(const IffChunk& from, IffId chunkId) {
  return dynamic_cast<T*>(from.lookup(chunkId));
}

void completePicture(IlbmPicture& pic) {
  const IffChunk* from = pic.body ? static_cast<const IffChunk*>(pic.body) : pic.s3tc;
  if (!from) return;
  pic.header = lookupAs<IlbmHeaderChunk>(*from, kIdBmhd);
  pic.palette = lookupAs<IlbmPaletteChunk>(*from, kIdCmap);
  pic.transparency = lookupAs<IlbmTransparencyChunk>(*from, kIdTran);
  if (pic.body) pic.alpha = lookupAs<IlbmAlphaChunk>(*from, kIdAlph);
}
} // namespace

IlbmPicture choosePicture(IffComposite* root, PictureKind kind) {
  IlbmPicture pic;
  if (!root) return pic;
  if (kind != PictureKind::S3tc) {
    unsigned bestPlanes = 0;
    root->walk(kIdIlbm, kIdBody, [&](IffChunk& c) {
      auto* body = dynamic_cast<IlbmBodyChunk*>(&c);
      if (!body || c.id() != kIdBody) return true;
      auto* header = lookupAs<IlbmHeaderChunk>(c, kIdBmhd);
      if (!header) return true;
      if (!pic.body || header->planes > bestPlanes) {
        pic.body = body;
        bestPlanes = header->planes;
      }
      return true;
    });
  }
  if (!pic.body && kind != PictureKind::Body) {
    root->walk(kIdIlbm, kIdS3tc, [&](IffChunk& c) {
      pic.s3tc = dynamic_cast<IlbmS3tcChunk*>(&c);
      return pic.s3tc == nullptr;
    });
  }
  completePicture(pic);
  return pic;
}

IlbmPicture choosePicture(const IffFile& file, PictureKind kind) {
  return choosePicture(file.top(), kind);
}

MipMapContentsChunk* findMipContents(const IffFile& file) {
  MipMapContentsChunk* found = nullptr;
  file.walk(kIdMipm, kIdCont, [&](IffChunk& c) {
    found = dynamic_cast<MipMapContentsChunk*>(&c);
    return found == nullptr;
  });
  return found;
}

std::vector<IffComposite*> mipLevelLists(const IffFile& file) {
  std::vector<IffComposite*> levels;
  MipMapContentsChunk* cont = findMipContents(file);
  if (!cont || !cont->parent()) return levels;
  const IffComposite* holder = cont->parent()->parent();
  if (!holder) return levels;
  for (auto* e = holder->first(); e; e = e->next) {
    IffComposite* c = e->chunk->asComposite();
    if (c && c->id() == kIdList && iffIdMatches(c->type(), kIdIlbm)) levels.push_back(c);
  }
  return levels;
}

IlbmPicture chooseMipLevel(const IffFile& file, unsigned k, PictureKind kind) {
  const MipMapContentsChunk* cont = findMipContents(file);
  if (!cont || k == 0 || k > cont->count) return {};
  const auto levels = mipLevelLists(file);
  if (k > levels.size()) return {};
  return choosePicture(levels[k - 1], kind);
}

} // namespace iff
