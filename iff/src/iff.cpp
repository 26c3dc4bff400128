// iff.cpp: container reading and writing, registry, lookups and the walk.
#include "iff/iff.h"

#include "iff/build_check.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <forward_list>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace iff {

// Builds the text byte by byte, starting from the low byte of the id (id >> 0). Printable ASCII
// (0x20 to 0x7E) is copied as is, and any other byte becomes a four-character escape, so a byte
// 0x07 is written as \x07.
std::string iffIdText(IffId id) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(id >> (8 * i));
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// ---- Blocks ------------------------------------------------------------------------

bool IffDataBlock::write(const std::uint8_t*, std::size_t) {
  // Blocks are not writable by default, so this reports a seek failure. Of the blocks here, only
  // the sink overrides write and patchU32be.
  setStatus(kIffStatusSeekFailed);
  return false;
}
bool IffDataBlock::patchU32be(std::uint64_t, std::uint32_t) {
  setStatus(kIffStatusSeekFailed);
  return false;
}

namespace {

// Buffered read-only block over a file descriptor. The logical position is always m_bufStart +
// m_bufPos, and the descriptor's own offset sits at m_bufStart + m_bufLen.
class FileBlock final : public IffDataBlock {
public:
  explicit FileBlock(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO named as a picture is refused at once instead of waiting for a
    // writer; a regular file reads the same either way.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // On failure m_fd stays -1, and every later read or seek fails as well. The status tells the
    // caller why.
    if (m_fd < 0) {
      setStatus(kIffStatusOpenFailed);
      return;
    }
    struct stat st {};
    // Anything that is not a regular file, such as a FIFO or a directory, is refused and m_length
    // stays 0. The descriptor stays open until close().
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      setStatus(kIffStatusSeekFailed);
      return;
    }
    // The length is taken once, at open.
    m_length = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileBlock() override { close(); }

  // Drains the buffer first and reads the rest from the descriptor. It returns the count actually
  // copied, which is less than n only at the end of the file or on an error.
  std::size_t read(std::uint8_t* out, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      // Example: with an empty buffer and n = 5000, the read goes straight into out. If it returns
      // 3000, the remaining 2000 bytes still qualify, while a remainder under 1024 goes through
      // the buffer.
      if (m_bufPos == m_bufLen && n - done >= m_buffer.size()) {
        // A large transfer (a BODY's data) goes straight to its destination rather than
        // through the buffer a kilobyte at a time.
        const std::size_t got = readDirect(out + done, n - done);
        done += got;
        if (got == 0) break;
        continue;
      }
      // refill() has already set End or IoFailed, so the loop just stops.
      if (m_bufPos == m_bufLen && !refill()) break;
      const std::size_t chunk = std::min(n - done, m_bufLen - m_bufPos);
      std::memcpy(out + done, m_buffer.data() + m_bufPos, chunk);
      m_bufPos += chunk;
      done += chunk;
    }
    // Short is added to whatever End or IoFailed status the failed read left.
    if (done < n) setStatus(kIffStatusShort);
    return done;
  }
  std::uint64_t position() const override { return m_bufStart + m_bufPos; }
  bool seek(std::uint64_t pos) override {
    if (m_fd < 0) {
      setStatus(kIffStatusSeekFailed);
      return false;
    }
    // Staying inside the buffered range only moves m_bufPos, and pos may equal the buffer's end.
    // Example: with bufStart 1024 and bufLen 1024, seeking to 2048 sets bufPos to 1024, so the
    // next read refills from the descriptor, which is already at 2048.
    if (pos >= m_bufStart && pos <= m_bufStart + m_bufLen) {
      m_bufPos = static_cast<std::size_t>(pos - m_bufStart);
      return true;
    }
    // Outside the buffer the descriptor is repositioned and the buffer is dropped, making the new
    // position m_bufStart.
    if (::lseek(m_fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
      setStatus(kIffStatusSeekFailed);
      return false;
    }
    m_bufStart = pos;
    m_bufPos = m_bufLen = 0;
    return true;
  }
  std::uint64_t length() const override { return m_length; }
  void close() override {
    // Safe to call twice, because m_fd is set to -1 after the first close.
    if (m_fd >= 0 && ::close(m_fd) != 0) setStatus(kIffStatusCloseFailed);
    m_fd = -1;
  }

private:
  // Reads up to n bytes past the (empty) buffer into `out`; 0 at the end or on error.
  std::size_t readDirect(std::uint8_t* out, std::size_t n) {
    if (m_fd < 0) return 0;
    // Only called with the buffer fully consumed, so moving m_bufStart past it makes m_bufStart
    // match the descriptor's offset.
    m_bufStart += m_bufLen;
    m_bufPos = m_bufLen = 0;
    ssize_t got;
    // A read interrupted by a signal is retried rather than treated as an error.
    do {
      got = ::read(m_fd, out, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      setStatus(kIffStatusIoFailed);
      return 0;
    }
    if (got == 0) {
      setStatus(kIffStatusEnd);
      return 0;
    }
    // The buffer stays empty, so position() advances by exactly the bytes delivered.
    m_bufStart += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

  bool refill() {
    if (m_fd < 0) return false;
    m_bufStart += m_bufLen;
    m_bufPos = m_bufLen = 0;
    ssize_t got;
    do {
      got = ::read(m_fd, m_buffer.data(), m_buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      setStatus(kIffStatusIoFailed);
      return false;
    }
    if (got == 0) {
      setStatus(kIffStatusEnd);
      return false;
    }
    // The new buffer starts where the old one ended, at the descriptor's offset before this read.
    m_bufLen = static_cast<std::size_t>(got);
    return true;
  }

  int m_fd = -1;
  std::uint64_t m_length = 0;
  std::array<std::uint8_t, 1024> m_buffer{};
  std::uint64_t m_bufStart = 0; // file position of m_buffer[0]
  // Index of the next unread byte in m_buffer. It never exceeds m_bufLen.
  std::size_t m_bufPos = 0;
  // Number of valid bytes in m_buffer.
  std::size_t m_bufLen = 0;
};

// Block reading from a byte span. With the span constructor the caller's bytes must outlive the
// block, while the vector constructor keeps its own copy and views that.
class MemoryBlock final : public IffDataBlock {
public:
  explicit MemoryBlock(std::span<const std::uint8_t> bytes) : m_view{bytes} {}
  explicit MemoryBlock(std::vector<std::uint8_t> bytes) : m_owned{std::move(bytes)} {
    // The view is pointed at m_owned only after m_owned is fully built.
    m_view = m_owned;
  }
  std::size_t read(std::uint8_t* out, std::size_t n) override {
    // m_pos never passes the end, because seek refuses anything beyond size(), so this subtraction
    // cannot wrap.
    const std::size_t left = m_view.size() - m_pos;
    const std::size_t take = std::min(n, left);
    if (take) std::memcpy(out, m_view.data() + m_pos, take);
    m_pos += take;
    // A read past the end still delivers the bytes that were left, then flags End and Short.
    if (take < n) setStatus(kIffStatusEnd | kIffStatusShort);
    return take;
  }
  std::uint64_t position() const override { return m_pos; }
  bool seek(std::uint64_t pos) override {
    // Seeking exactly to the end is allowed; only positions beyond it fail.
    if (pos > m_view.size()) {
      setStatus(kIffStatusSeekFailed);
      return false;
    }
    m_pos = static_cast<std::size_t>(pos);
    return true;
  }
  std::uint64_t length() const override { return m_view.size(); }

private:
  std::vector<std::uint8_t> m_owned;
  std::span<const std::uint8_t> m_view;
  std::size_t m_pos = 0;
};

// Append-only in-memory output. Nothing can be read back, and seeking is allowed only to the
// current end. patchU32be is the one way to change bytes already written, which is how chunk
// lengths are filled in afterwards.
class SinkBlock final : public IffDataBlock {
public:
  std::size_t read(std::uint8_t*, std::size_t n) override {
    if (n) setStatus(kIffStatusEnd | kIffStatusShort);
    return 0;
  }
  bool write(const std::uint8_t* bytes, std::size_t n) override {
    m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    return true;
  }
  bool patchU32be(std::uint64_t pos, std::uint32_t v) override {
    // Example: with 10 bytes written, pos 6 covers bytes 6 to 9 and succeeds, but pos 7 would
    // overrun and fails.
    if (pos + 4 > m_bytes.size()) {
      setStatus(kIffStatusSeekFailed);
      return false;
    }
    for (int i = 0; i < 4; ++i)
      m_bytes[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return true;
  }
  std::uint64_t position() const override { return m_bytes.size(); }
  bool seek(std::uint64_t pos) override {
    if (pos == m_bytes.size()) return true;
    setStatus(kIffStatusSeekFailed);
    return false;
  }
  std::uint64_t length() const override { return m_bytes.size(); }
  // Public so that sinkBytes can return it.
  std::vector<std::uint8_t> m_bytes;
};

} // namespace

IffRef<IffDataBlock> openFileBlock(const std::filesystem::path& path) {
  // Always returns a block, even when opening failed. The failure shows in the block's status,
  // which forReading turns into a failed context.
  return IffRef<IffDataBlock>::adopt(new FileBlock(path));
}
IffRef<IffDataBlock> memoryBlock(std::span<const std::uint8_t> bytes) {
  return IffRef<IffDataBlock>::adopt(new MemoryBlock(bytes));
}
IffRef<IffDataBlock> memoryBlock(std::vector<std::uint8_t> bytes) {
  return IffRef<IffDataBlock>::adopt(new MemoryBlock(std::move(bytes)));
}
IffRef<IffDataBlock> memorySink() {
  return IffRef<IffDataBlock>::adopt(new SinkBlock());
}
// Returns null for any block that is not a sink.
const std::vector<std::uint8_t>* sinkBytes(const IffDataBlock& block) {
  const auto* sink = dynamic_cast<const SinkBlock*>(&block);
  return sink ? &sink->m_bytes : nullptr;
}

// ---- Serial context ----------------------------------------------------------------

IffSerialContext::IffSerialContext(IffDataBlock& block, bool reading)
    : m_reading{reading}, m_block{&block} {
  // The context keeps its block alive until it is destroyed.
  m_block->addRef();
}
IffSerialContext::~IffSerialContext() {
  // Drops the parent reference that openChunk or openChunkForWriting took.
  if (m_parent) m_parent->release();
  m_block->release();
}

IffRef<IffSerialContext> IffSerialContext::forReading(IffDataBlock& block) {
  auto ctx = IffRef<IffSerialContext>::adopt(new IffSerialContext(block, true));
  // A block that already carries a status, such as a failed open, yields a context that fails from
  // the start.
  if (block.status() != 0) ctx->m_error = true;
  const std::uint64_t len = block.length();
  // The budget is the block's length, capped at INT64_MAX so it fits the signed field.
  ctx->m_budget =
      len > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(len);
  ctx->m_end = len;
  return ctx;
}
IffRef<IffSerialContext> IffSerialContext::forWriting(IffDataBlock& block) {
  auto ctx = IffRef<IffSerialContext>::adopt(new IffSerialContext(block, false));
  if (block.status() != 0) ctx->m_error = true;
  return ctx;
}

// Failure spreads to every enclosing context, so an error deep inside nested chunks fails the
// whole load or save.
void IffSerialContext::setError() {
  m_error = true;
  for (IffSerialContext* p = m_parent; p; p = p->m_parent) p->m_error = true;
}

// Only reading is bounded by the budget. Example: with 6 bytes left, take(8) fails and sets the
// budget to -1, which remaining() then reports.
bool IffSerialContext::take(std::uint64_t n) {
  if (m_error) return false;
  if (!m_reading) return true;
  if (n > static_cast<std::uint64_t>(m_budget)) {
    m_budget = -1;
    setError();
    return false;
  }
  m_budget -= static_cast<std::int64_t>(n);
  return true;
}

void IffSerialContext::transfer(std::uint8_t* bytes, std::size_t n) {
  // On failure the output is zero-filled, so callers reading through a failed context always get
  // zeros rather than stale values.
  if (!take(n)) {
    if (m_reading && n) std::memset(bytes, 0, n);
    return;
  }
  if (n == 0) return;
  if (m_reading) {
    // A short read also yields all zeros, not a partial value.
    if (m_block->read(bytes, n) != n) std::memset(bytes, 0, n);
  } else {
    m_block->write(bytes, n);
  }
  // Any nonzero block status after the transfer marks this context and its ancestors failed.
  if (m_block->status() != 0) setError();
}

std::uint64_t IffSerialContext::transferBe(std::uint64_t v, int n) {
  std::uint8_t b[8];
  // For writing, the value is packed big-endian: n = 2 with v = 0x1234 gives bytes 12 34. For
  // reading these bytes are overwritten by transfer.
  for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  transfer(b, static_cast<std::size_t>(n));
  if (!m_reading) return v;
  std::uint64_t out = 0;
  // Reading bytes AB CD with n = 2 gives 0xABCD.
  for (int i = 0; i < n; ++i) out = (out << 8) | b[i];
  return out;
}

void IffSerialContext::u8(std::uint8_t& v) {
  transfer(&v, 1);
}
void IffSerialContext::u16(std::uint16_t& v) {
  v = static_cast<std::uint16_t>(transferBe(v, 2));
}
void IffSerialContext::i16(std::int16_t& v) {
  // Signed values travel through their unsigned bit pattern.
  v = static_cast<std::int16_t>(transferBe(static_cast<std::uint16_t>(v), 2));
}
void IffSerialContext::rgb(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  // The current values are loaded so that the same call works for writing, and they are replaced
  // when reading.
  std::uint8_t t[3] = {r, g, b};
  transfer(t, 3);
  r = t[0];
  g = t[1];
  b = t[2];
}
void IffSerialContext::u32(std::uint32_t& v) {
  v = static_cast<std::uint32_t>(transferBe(v, 4));
}
void IffSerialContext::i32(std::int32_t& v) {
  v = static_cast<std::int32_t>(transferBe(static_cast<std::uint32_t>(v), 4));
}
void IffSerialContext::u64(std::uint64_t& v) {
  v = transferBe(v, 8);
}
void IffSerialContext::i64(std::int64_t& v) {
  v = static_cast<std::int64_t>(transferBe(static_cast<std::uint64_t>(v), 8));
}
void IffSerialContext::id(IffId& v) {
  std::uint8_t b[4];
  // The id's bytes go to the stream starting from its low byte, the same order iffIdText prints
  // them in.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  transfer(b, 4);
  v = makeIffId(static_cast<char>(b[0]), static_cast<char>(b[1]), static_cast<char>(b[2]),
                static_cast<char>(b[3]));
}
void IffSerialContext::raw(std::uint8_t* bytes, std::size_t n) {
  transfer(bytes, n);
}

void IffSerialContext::rest(std::vector<std::uint8_t>& bytes) {
  // When writing, the whole vector is emitted.
  if (!m_reading) {
    raw(bytes.data(), bytes.size());
    return;
  }
  // The budget never exceeds what the block holds, so this allocation is bounded by
  // the input's size.
  const std::int64_t n = remaining();
  // Bytes left in the block after its current position, or 0 if the position is already past the
  // end.
  const std::uint64_t inBlock =
      m_block->length() - std::min(m_block->length(), m_block->position());
  // A budget already overrun (negative) or larger than the block can supply fails here before
  // anything is allocated.
  if (n < 0 || static_cast<std::uint64_t>(n) > inBlock) {
    setError();
    bytes.clear();
    return;
  }
  bytes.resize(static_cast<std::size_t>(n));
  raw(bytes.data(), bytes.size());
  // A failed read leaves the vector empty rather than zero-filled.
  if (m_error) bytes.clear();
}

// Creates a reading context limited to length bytes. The whole length is charged to this context
// at once, so its remaining() already accounts for the skipped chunk. Example: a budget of 100 and
// a chunk of 40 leave 60 here and give the child 40, with m_end at position + 40.
IffRef<IffSerialContext> IffSerialContext::openChunk(std::uint32_t length) {
  auto sub = IffRef<IffSerialContext>::adopt(new IffSerialContext(*m_block, true));
  sub->m_parent = this;
  addRef();
  sub->m_depth = m_depth + 1;
  sub->m_budget = length;
  sub->m_end = m_block->position() + length;
  // A chunk claiming more bytes than its parent has left starts out failed.
  if (!take(length)) sub->m_error = true;
  if (m_error) sub->m_error = true;
  return sub;
}

// Writes the chunk id and a zero length through this context and records where the length field
// is. The child's close() later patches that field with the real size.
IffRef<IffSerialContext> IffSerialContext::openChunkForWriting(IffId chunkId) {
  auto sub = IffRef<IffSerialContext>::adopt(new IffSerialContext(*m_block, false));
  sub->m_parent = this;
  addRef();
  sub->m_depth = m_depth + 1;
  id(chunkId);
  sub->m_lengthPos = m_block->position();
  std::uint32_t placeholder = 0;
  u32(placeholder);
  if (m_error) sub->m_error = true;
  return sub;
}

void IffSerialContext::close() {
  // A second close does nothing.
  if (m_closed) return;
  m_closed = true;
  // A failed context only passes its failure up; it neither skips nor patches.
  if (m_error) {
    setError();
    return;
  }
  if (m_reading) {
    // Skip what the chunk class did not consume.
    if (m_block->position() != m_end && !m_block->seek(m_end)) setError();
    // Ending up past the block's length means the data was truncated.
    if (m_block->position() > m_block->length()) setError();
  } else if (m_parent) {
    // Example: a length field at 4 with the block now at 18 gives len = 18 - 4 - 4 = 10.
    const std::uint64_t len = m_block->position() - m_lengthPos - 4;
    if (len > 0xFFFFFFFFu) {
      setError();
      return;
    }
    if (!m_block->patchU32be(m_lengthPos, static_cast<std::uint32_t>(len))) setError();
    // An odd length gets one zero pad byte, written through the parent and not counted in the
    // length: len 9 patches 9, then appends a single 0.
    if (len & 1) {
      std::uint8_t pad = 0;
      m_parent->u8(pad);
    }
  }
}

// ---- Chunks ------------------------------------------------------------------------

bool IffMiscChunk::serialise(IffSerialContext& ctx) {
  // A chunk of unknown kind keeps its body as raw bytes, read in whole and written back unchanged.
  ctx.rest(m_data);
  return !ctx.failed();
}

IffComposite::~IffComposite() {
  clearChildren();
}

// The list is detached first. Each entry's count is decremented, and only an entry reaching zero
// unlinks and releases its chunk. Others stay allocated with their chunk still pointing at this
// parent.
void IffComposite::clearChildren() {
  IffChildEntry* e = m_first;
  m_first = m_last = nullptr;
  while (e) {
    IffChildEntry* next = e->next;
    if (--e->refCount == 0) {
      e->chunk->m_parent = nullptr;
      e->chunk->m_entry = nullptr;
      e->chunk->release();
      delete e;
    }
    e = next;
  }
}

// Takes a reference to the chunk and records its parent and entry, which lookup and the sibling
// searches use.
void IffComposite::append(IffChunk& chunk) {
  auto* e = new IffChildEntry;
  chunk.addRef();
  e->chunk = &chunk;
  e->prev = m_last;
  if (m_last)
    m_last->next = e;
  else
    m_first = e;
  m_last = e;
  chunk.m_parent = this;
  chunk.m_entry = e;
}

std::size_t IffComposite::childCount() const {
  std::size_t n = 0;
  // Counts by walking the list, so the cost grows with the number of children.
  for (auto* e = m_first; e; e = e->next) ++n;
  return n;
}

// Decides whether the registry may build a child. Under FORM anything nonzero except PROP
// qualifies; under PROP only nonzero non-containers; under LIST zero or containers; under CAT
// zero, FORM, LIST or CAT. Any other kind never does.
bool IffComposite::isConstructedByType(IffId childId) const {
  const IffId kind = id();
  if (kind == kIdForm) return childId != 0 && childId != kIdProp;
  if (kind == kIdProp) return childId != 0 && !isContainerId(childId);
  if (kind == kIdList) return childId == 0 || isContainerId(childId);
  if (kind == kIdCat)
    return childId == 0 || childId == kIdForm || childId == kIdList || childId == kIdCat;
  return false;
}

namespace {
// Children the parent does not allow, or that have no registered constructor, become raw
// IffMiscChunk objects. Allocation may still yield null, which callers treat as a failure.
IffChunk* constructChild(const IffComposite* parent, IffId contextType, IffId childId) {
  IffConstructor make = nullptr;
  if (!parent || parent->isConstructedByType(childId))
    make = IffChunkRegistry::find(contextType, childId);
  if (make) return make(childId);
  return new (std::nothrow) IffMiscChunk(childId);
}

// Reads length, data and pad of a chunk whose identifier has been read, into `chunk`.
bool readChunkBody(IffSerialContext& ctx, IffChunk& chunk) {
  std::uint32_t length = 0;
  ctx.u32(length);
  if (ctx.failed()) return false;
  // The length is recorded before reading the body, even if reading later fails.
  chunk.setStoredLength(length);
  auto sub = ctx.openChunk(length);
  bool ok = !sub->failed();
  // Only containers count against the depth limit, so a leaf may sit at any depth.
  if (ok && chunk.asComposite() && sub->depth() > kIffMaxDepth) {
    // The TooDeep status on the block is what lets iffLoadFailureText give the depth message.
    ctx.block().setStatus(kIffStatusTooDeep); // so that the load can say why
    sub->setError();
    ok = false;
  }
  // The chunk reads through the child context, so it cannot read past its own length.
  if (ok) ok = chunk.serialise(*sub) && !sub->failed();
  if (!ok) sub->setError();
  // Always closed, so unread bytes are skipped and any failure reaches ctx.
  sub->close();
  if (ctx.failed()) return false;
  // The pad byte after an odd length is consumed through the enclosing context.
  if (length & 1) {
    std::uint8_t pad = 0;
    ctx.u8(pad);
  }
  return !ctx.failed();
}
} // namespace

bool IffComposite::openChild(IffSerialContext& ctx, IffId childId) {
  IffChunk* child = constructChild(this, m_type, childId);
  if (!child) {
    ctx.setError();
    return false;
  }
  // On success append holds the child, so the release below leaves it owned by this container; on
  // failure the release drops it.
  const bool ok = readChunkBody(ctx, *child);
  if (ok) append(*child);
  child->release();
  return ok;
}

// The container's type id comes first. Reading replaces all existing children with chunks read
// until the budget runs out, and writing emits each child in its own sub-context with a
// back-filled length.
bool IffComposite::serialise(IffSerialContext& ctx) {
  ctx.id(m_type);
  if (ctx.reading()) {
    clearChildren();
    while (!ctx.failed() && ctx.remaining() > 0) {
      IffId childId = 0;
      ctx.id(childId);
      // After a failed child the loop stops; ctx has already been marked failed.
      if (ctx.failed() || !openChild(ctx, childId)) break;
    }
    return !ctx.failed();
  }
  for (auto* e = m_first; e && !ctx.failed(); e = e->next) {
    auto sub = ctx.openChunkForWriting(e->chunk->id());
    if (!e->chunk->serialise(*sub)) sub->setError();
    sub->close();
  }
  return !ctx.failed();
}

IffChunk* IffComposite::firstChild(IffId chunkId) const {
  // Chunks flagged unknown are passed over by all four sibling searches.
  for (auto* e = m_first; e; e = e->next)
    if (!e->chunk->isUnknown() && iffIdMatches(e->chunk->id(), chunkId)) return e->chunk;
  return nullptr;
}
IffChunk* IffComposite::lastChild(IffId chunkId) const {
  for (auto* e = m_last; e; e = e->prev)
    if (!e->chunk->isUnknown() && iffIdMatches(e->chunk->id(), chunkId)) return e->chunk;
  return nullptr;
}
IffChunk* IffComposite::nextChild(const IffChildEntry* from, IffId chunkId) {
  // Starts just after the given entry, so the entry itself is never returned. A null start finds
  // nothing.
  for (auto* e = from ? from->next : nullptr; e; e = e->next)
    if (!e->chunk->isUnknown() && iffIdMatches(e->chunk->id(), chunkId)) return e->chunk;
  return nullptr;
}
IffChunk* IffComposite::prevChild(const IffChildEntry* from, IffId chunkId) {
  for (auto* e = from ? from->prev : nullptr; e; e = e->prev)
    if (!e->chunk->isUnknown() && iffIdMatches(e->chunk->id(), chunkId)) return e->chunk;
  return nullptr;
}

// Searches first the earlier siblings in this chunk's own container. It then climbs through
// enclosing LISTs, checking the PROP chunks that come before the current container and whose type
// matches the form's type. In each PROP it takes the last matching child, and the climb stops at
// the first ancestor that is not a LIST.
IffChunk* IffChunk::lookup(IffId wanted) const {
  const IffComposite* form = m_parent;
  if (!form) return nullptr;
  if (IffChunk* hit = IffComposite::prevChild(m_entry, wanted)) return hit;
  const IffId formType = form->type();
  const IffComposite* current = form;
  for (const IffComposite* p = form->parent(); p && p->id() == kIdList; p = p->parent()) {
    // Each prevChild finds the nearest earlier PROP, and e then moves to that PROP's entry, so
    // nearer PROPs are tried before farther ones.
    for (const IffChildEntry* e = current->entry(); e;) {
      IffChunk* prop = IffComposite::prevChild(e, kIdProp);
      if (!prop) break;
      const IffComposite* pc = prop->asComposite();
      if (pc && iffIdMatches(pc->type(), formType))
        if (IffChunk* hit = pc->lastChild(wanted)) return hit;
      e = prop->entry();
    }
    // The LIST itself becomes the container whose earlier PROP siblings are searched at the next
    // level up.
    current = p;
  }
  return nullptr;
}

// A FORM or PROP of matching type calls the callback on each known child with a matching id. Other
// containers recurse into composite children of matching type, and PROPs are visited only inside a
// LIST. A callback returning false stops the whole walk, which then returns false.
bool IffComposite::walk(IffId formType, IffId chunkId, const IffWalkCallback& callback) {
  const IffId kind = id();
  if (kind == kIdForm || kind == kIdProp) {
    if (!iffIdMatches(m_type, formType)) return true;
    for (auto* e = m_first; e; e = e->next) {
      IffChunk* c = e->chunk;
      if (c->isUnknown() || !iffIdMatches(c->id(), chunkId)) continue;
      if (!callback(*c)) return false;
    }
    return true;
  }
  for (auto* e = m_first; e; e = e->next) {
    IffComposite* child = e->chunk->asComposite();
    if (!child || !iffIdMatches(child->type(), formType)) continue;
    if (child->id() == kIdProp && kind != kIdList) continue;
    if (!child->walk(formType, chunkId, callback)) return false;
  }
  return true;
}

// ---- Registry ----------------------------------------------------------------------

namespace {
IffChunk* makeContainer(IffId chunkId) {
  return new (std::nothrow) IffComposite(chunkId);
}

// The registry's process-wide state: the bucket chains (front = newest) and the count.
struct RegistryState {
  std::array<std::forward_list<IffChunkRegistry::Entry>, IffChunkRegistry::kBuckets> buckets;
  std::size_t count = 0;
  bool made = false;
};
// Seeded on first use with constructors for the four container ids, each with context 0.
RegistryState& registryState() {
  static RegistryState state;
  if (!state.made) {
    state.made = true;
    for (IffId c : {kIdForm, kIdList, kIdCat, kIdProp}) {
      state.buckets[IffChunkRegistry::bucketOf(c)].push_front({0, c, &makeContainer});
      ++state.count;
    }
  }
  return state;
}
} // namespace

void IffChunkRegistry::registerKind(IffId context, IffId chunkId, IffConstructor construct) {
  auto& s = registryState();
  // Newest entries go to the front, so a later registration for the same context and id shadows an
  // earlier one in find.
  s.buckets[bucketOf(chunkId)].push_front({context, chunkId, construct});
  ++s.count;
}
IffConstructor IffChunkRegistry::find(IffId context, IffId chunkId) {
  // Returns the first entry in the id's bucket whose context and id both match.
  for (const auto& e : registryState().buckets[bucketOf(chunkId)])
    if (iffIdMatches(e.context, context) && iffIdMatches(e.id, chunkId)) return e.construct;
  return nullptr;
}
std::size_t IffChunkRegistry::count() {
  return registryState().count;
}
void IffChunkRegistry::reset() {
  auto& s = registryState();
  // Emptying the state clears made, so the next call reseeds the four built-in containers and
  // count returns to 4.
  s = RegistryState{};
  registryState();
}

// ---- File --------------------------------------------------------------------------

void IffFile::setTop(IffRef<IffComposite> top) {
  m_top = std::move(top);
  // An empty top leaves m_topId 0.
  m_topId = m_top ? m_top->id() : 0;
}

bool IffFile::load(const std::filesystem::path& fileName) {
  // A block that failed to open is still passed on, and load then reports the failure through its
  // status.
  auto block = openFileBlock(fileName);
  return load(*block, fileName.string());
}

bool IffFile::load(std::span<const std::uint8_t> bytes, std::string_view name) {
  auto block = memoryBlock(bytes);
  return load(*block, name);
}

bool IffFile::load(IffDataBlock& block, std::string_view name) {
  // The previous top is dropped first, so a failed load leaves the file without one.
  m_fileName = std::string(name);
  m_top = {};
  m_topId = 0;
  auto ctx = IffSerialContext::forReading(block);
  IffRef<IffComposite> top;
  if (!ctx->failed()) {
    IffId topId = 0;
    ctx->id(topId);
    // Only FORM, LIST or CAT may be outermost; a PROP or anything else fails the load.
    if (!ctx->failed() && (topId == kIdForm || topId == kIdList || topId == kIdCat)) {
      // With no parent, the registry is consulted with context 0.
      IffChunk* made = constructChild(nullptr, 0, topId);
      if (made && made->asComposite()) {
        // The container's pointer is taken over by top without adding a reference.
        top = IffRef<IffComposite>::adopt(made->asComposite());
        if (!readChunkBody(*ctx, *top)) ctx->setError();
      } else {
        if (made) made->release();
        ctx->setError();
      }
    } else {
      ctx->setError();
    }
  }
  // Success is decided before close, which for the top context skips any bytes after the outer
  // chunk.
  const bool ok = !ctx->failed();
  ctx->close();
  block.close();
  // Kept so that iffLoadFailureText can explain a failure.
  m_lastStatus = block.status();
  if (!ok) return false;
  setTop(std::move(top));
  return true;
}

std::string iffLoadFailureText(std::uint32_t lastStatus) {
  // An open failure takes precedence over a depth failure.
  if (lastStatus & kIffStatusOpenFailed) return "cannot open the file";
  if (lastStatus & kIffStatusTooDeep)
    return "not a readable IFF file (containers nested deeper than " +
           std::to_string(kIffMaxDepth) + " levels, the limit)";
  return "not a readable IFF file (bad container or truncated data)";
}

bool IffFile::walk(IffId formType, IffId chunkId, const IffWalkCallback& callback) const {
  // A file with nothing loaded has nothing to visit, which counts as success.
  return m_top ? m_top->walk(formType, chunkId, callback) : true;
}

#ifndef IFF_READ_ONLY
std::vector<std::uint8_t> IffFile::serialise() const {
  if (!m_top) return {};
  auto sink = memorySink();
  auto ctx = IffSerialContext::forWriting(*sink);
  // The top container is written like any chunk: its id, a back-filled length and any pad.
  auto sub = ctx->openChunkForWriting(m_top->id());
  if (!m_top->serialise(*sub)) sub->setError();
  sub->close();
  if (ctx->failed()) return {};
  // Never null, because sink was created by memorySink.
  return *sinkBytes(*sink);
}

bool IffFile::save(const std::filesystem::path& fileName, std::string* error) const {
  auto bytes = serialise();
  // Empty bytes mean either no top container or a failed serialisation.
  if (bytes.empty()) {
    if (error) *error = fileName.string() + ": nothing to write";
    return false;
  }
  return platform::writeFileAtomic(fileName, bytes, error);
}
#endif

bool iffLibraryReadOnly() {
  return IFF_UNIT_READ_ONLY;
}

bool iffCheckBuildSetting(bool unitReadOnly, platform::Interaction& ui, bool exitOnMismatch) {
  // Returns true when the caller's read-only setting matches the library's; otherwise it shows a
  // warning and, if asked, exits with kIffBuildMismatchExitCode.
  if (unitReadOnly == iffLibraryReadOnly()) return true;
  ui.messageBox("Error", kIffBuildMismatchText, platform::MessageIcon::Warning,
                platform::MessageButtons::Ok);
  if (exitOnMismatch) std::exit(kIffBuildMismatchExitCode);
  return false;
}

} // namespace iff
