// chunk.cpp: the chunk base classes, group child lists and the generic typed chunks.
#include "kif/chunk.h"

#include "kif/document.h"
#include "kif/registry.h"
#include "platform/bytes.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kif {

// Builds a printable form of the identifier: ASCII letters, digits and underscore are kept, and
// every other byte becomes a \xNN escape. A zero byte ends the text unless the first byte is zero,
// in which case every byte is shown, zeros as \x00. So "AB" followed by zeros prints as "AB",
// while an identifier starting with zero prints all its bytes.
std::string KifId::text() const {
  std::string out;
  const bool leadingZero = bytes[0] == 0;
  for (char c : bytes) {
    if (c == 0 && !leadingZero) break;
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
      out += c;
    } else {
      char buf[8];
      // The escape is four characters plus the terminator, which fits the eight-byte buffer.
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    }
  }
  return out;
}

// Stores the float's exact bit pattern through storeU32, so it gets the same byte order as the
// integer fields.
void storeF32(std::uint8_t* p, float v) {
  storeU32(p, std::bit_cast<std::uint32_t>(v));
}

// Reads a zero-terminated string from the reader's position: the bytes before the first zero go to
// out, and the reader moves past that zero. With no zero in the rest, including an empty rest, the
// reader is put into its failed state and out is left unchanged.
bool readCString(platform::ByteReader& in, std::string& out) {
  const auto rest = in.rest();
  // memchr is not called on an empty span, whose data pointer may be null.
  const void* zero = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
  if (!zero) return in.fail();
  const auto len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest.data());
  out.assign(reinterpret_cast<const char*>(rest.data()), len);
  return in.skip(len + 1);
}

// ---- pooled chunk storage

namespace {

constexpr std::size_t kSlabBytes = std::size_t{64} << 10;
// Every block starts with the slab it was carved from (null for a block of its own from
// the general allocator); the chunk follows, aligned as operator new aligns.
constexpr std::size_t kBlockPrefix = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// Blocks larger than this are not carved (a slab would hold too few).
constexpr std::size_t kLargestCarved = kSlabBytes / 16;
#if defined(__SANITIZE_ADDRESS__)
// GCC signals AddressSanitizer with __SANITIZE_ADDRESS__ and Clang through __has_feature; when
// either is set, every allocation goes to the general allocator.
constexpr bool kSanitizingAddresses = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizingAddresses = true;
#else
constexpr bool kSanitizingAddresses = false;
#endif
#else
constexpr bool kSanitizingAddresses = false;
#endif
// Added to a slab's count of live blocks while its thread may still carve from it.
constexpr std::int64_t kStillCarving = std::int64_t{1} << 40;

// Header at the start of each malloc'd slab. live counts the blocks not yet released, plus
// kStillCarving while a thread carves from the slab; the slab is freed when live reaches zero.
struct Slab {
  std::atomic<std::int64_t> live;
};
// The header must fit in the prefix, because the first block is carved right after it.
static_assert(sizeof(Slab) <= kBlockPrefix);

// The slab memory comes from malloc with the header placement-constructed in it, so the header is
// destroyed explicitly and the memory returned with free.
void freeSlab(Slab* slab) noexcept {
  slab->~Slab();
  std::free(slab);
}

// The slab a thread carves from.
struct Carver {
  Slab* slab = nullptr;
  // next and end bound the uncarved tail of the current slab; carved counts the blocks handed out
  // from it.
  std::uint8_t* next = nullptr;
  std::uint8_t* end = nullptr;
  std::int64_t carved = 0;
  bool ended = false; // the thread is ending: no slab would be retired any more

  Carver() = default;
  Carver(const Carver&) = delete;
  Carver& operator=(const Carver&) = delete;
  // Setting ended after retiring makes any later allocation during this thread's teardown, such as
  // from other thread-local destructors, take a block of its own rather than a slab that nothing
  // would retire.
  ~Carver() {
    retire();
    ended = true;
  }

  // Stops carving from the slab; it goes once its last block is released.
  void retire() noexcept {
    if (!slab) return;
    // Removes the carving bias and credits back the blocks already carved, leaving exactly the
    // blocks still live. Example: with 3 blocks carved and 1 released, live is 2^40-1; subtracting
    // 2^40-3 leaves 2, and the second remaining release frees the slab. If all 3 were already
    // released, live equals drop and the slab is freed here.
    const std::int64_t drop = kStillCarving - carved;
    if (slab->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) freeSlab(slab);
    slab = nullptr;
    next = end = nullptr;
  }
};

thread_local Carver t_carver;

} // namespace

// Returns memory for a chunk of size bytes, preceded by a prefix that records its slab. Blocks are
// carved back to back from the calling thread's slab. Any thread may release a block, because the
// slab's count is atomic.
void* pooledChunkAllocate(std::size_t size) {
  // The size is rounded up to a multiple of the prefix so that the next block stays aligned. With
  // a 16-byte prefix, a 40-byte chunk takes 16 + 48 = 64 bytes.
  const std::size_t need = kBlockPrefix + (size + kBlockPrefix - 1) / kBlockPrefix * kBlockPrefix;
  Carver& c = t_carver;
  // Under AddressSanitizer every block is one of its own, so that a chunk used after
  // its deletion is still caught; so is every block a thread makes while it ends.
  if (kSanitizingAddresses || size > kLargestCarved || c.ended) {
    // A null slab pointer in the prefix tells pooledChunkRelease to use operator delete.
    auto* block = static_cast<std::uint8_t*>(::operator new(need));
    std::memset(block, 0, sizeof(Slab*));
    return block + kBlockPrefix;
  }
  // The unused tail of the old slab is abandoned. Retiring the slab first lets it be freed once
  // its own blocks are released, or at once if none is live.
  if (static_cast<std::size_t>(c.end - c.next) < need) {
    c.retire();
    void* memory = std::malloc(kSlabBytes);
    if (!memory) throw std::bad_alloc{};
    // live starts at the carving bias alone, since no block has been carved yet.
    c.slab = new (memory) Slab{{kStillCarving}};
    c.next = static_cast<std::uint8_t*>(memory) + kBlockPrefix;
    c.end = static_cast<std::uint8_t*>(memory) + kSlabBytes;
    c.carved = 0;
  }
  std::uint8_t* block = c.next;
  c.next += need;
  ++c.carved;
  std::memcpy(block, &c.slab, sizeof(Slab*));
  return block + kBlockPrefix;
}

// Null is accepted. A block whose prefix holds null was allocated on its own. Otherwise the slab's
// count drops by one, and the release that brings it to zero frees the slab; that can happen only
// after the carving thread has retired it.
void pooledChunkRelease(void* chunk) noexcept {
  if (!chunk) return;
  std::uint8_t* block = static_cast<std::uint8_t*>(chunk) - kBlockPrefix;
  Slab* slab = nullptr;
  std::memcpy(&slab, block, sizeof(Slab*));
  if (!slab) {
    ::operator delete(block);
    return;
  }
  if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeSlab(slab);
}

// ---- KifChunk

KifChunk::KifChunk(KifGroupChunk* parent, KifId id) : m_identifier{id} {
  // The new chunk is appended to the parent's child list; link sets m_parent.
  if (parent) parent->link(this, nullptr);
}

KifChunk::~KifChunk() {
  // Unlinking here keeps the parent's list valid however the chunk is deleted, which clearChildren
  // and replaceChild rely on.
  if (m_parent) m_parent->unlink(this);
}

// Writes the 12-byte header: the 8 identifier bytes, then the cached m_size as 32 bits.
// computeSize must have run first.
void KifChunk::fillHeader(std::uint8_t* dst) const {
  std::memcpy(dst, m_identifier.bytes.data(), 8);
  storeU32(dst + 8, static_cast<std::uint32_t>(m_size));
}

// Writes the chunk as one block built in memory. An empty block counts as success only when the
// cached size is zero.
bool KifChunk::writeTo(std::FILE* file) {
  auto block = makeBlock();
  if (block.empty()) return m_size == 0;
  return std::fwrite(block.data(), 1, block.size(), file) == block.size();
}

// computeSize runs first so that fillBlock and the headers it writes use fresh cached sizes. A
// zero size, or one above kMaxChunkSize, gives an empty vector.
std::vector<std::uint8_t> KifChunk::makeBlock() {
  const std::uint64_t size = computeSize();
  if (size == 0 || size > kMaxChunkSize) return {};
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  fillBlock(block.data());
  return block;
}

std::vector<std::uint8_t> KifChunk::makeBlockSelective() {
  const std::uint64_t size = computeSizeSelective();
  if (size == 0 || size > kMaxChunkSize) return {};
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  fillBlockSelective(block.data());
  return block;
}

// Unless a subclass overrides them, the selective forms are the full ones.
std::uint64_t KifChunk::computeSizeSelective() {
  return computeSize();
}
void KifChunk::fillBlockSelective(std::uint8_t* dst) {
  fillBlock(dst);
}

KifChunk* KifChunk::rootChunk() {
  KifChunk* c = this;
  while (c->m_parent) c = c->m_parent;
  return c;
}

// Null when the top of the parent chain is not a KifDocument.
KifDocument* KifChunk::document() {
  return dynamic_cast<KifDocument*>(rootChunk());
}

// ---- KifGroupChunk

KifGroupChunk::KifGroupChunk(KifGroupChunk* parent, KifId id) : KifChunk(parent, id) {}

KifGroupChunk::~KifGroupChunk() {
  clearChildren();
}

// Deleting a group child also deletes its whole subtree, since that child's destructor comes back
// here.
void KifGroupChunk::clearChildren() {
  while (m_first) delete m_first; // each child unlinks itself
}

// Puts chunk at the end of the list when before is null, otherwise just ahead of before, which
// must already be in this list. The chunk must not be in another list, because its old neighbours
// are not updated.
void KifGroupChunk::link(KifChunk* chunk, KifChunk* before) {
  chunk->m_parent = this;
  if (!before) {
    chunk->m_prev = m_last;
    chunk->m_next = nullptr;
    if (m_last)
      m_last->m_next = chunk;
    else
      m_first = chunk;
    m_last = chunk;
    return;
  }
  chunk->m_next = before;
  chunk->m_prev = before->m_prev;
  if (before->m_prev)
    before->m_prev->m_next = chunk;
  else
    m_first = chunk;
  before->m_prev = chunk;
}

// Patches the neighbours, or m_first and m_last at the ends, then clears the chunk's parent and
// links. The chunk itself is not deleted.
void KifGroupChunk::unlink(KifChunk* chunk) {
  if (chunk->m_prev)
    chunk->m_prev->m_next = chunk->m_next;
  else
    m_first = chunk->m_next;
  if (chunk->m_next)
    chunk->m_next->m_prev = chunk->m_prev;
  else
    m_last = chunk->m_prev;
  chunk->m_parent = nullptr;
  chunk->m_prev = chunk->m_next = nullptr;
}

// Counts by walking the list, so the cost grows with the number of children.
std::size_t KifGroupChunk::childCount() const {
  std::size_t n = 0;
  for (KifChunk* c = m_first; c; c = c->m_next) ++n;
  return n;
}

// Returns the first match in list order, or null.
KifChunk* KifGroupChunk::findChild(KifId id) const {
  for (KifChunk* c = m_first; c; c = c->m_next)
    if (c->identifier() == id) return c;
  return nullptr;
}

std::vector<KifChunk*> KifGroupChunk::findChildren(KifId id) const {
  std::vector<KifChunk*> out;
  for (KifChunk* c = m_first; c; c = c->m_next)
    if (c->identifier() == id) out.push_back(c);
  return out;
}

KifChunk* KifGroupChunk::appendChild(std::unique_ptr<KifChunk> chunk) {
  return insertChildBefore(nullptr, std::move(chunk));
}

// Takes ownership of chunk; the group then holds it by raw pointer and deletes it in
// clearChildren. A before that is not a child of this group is ignored, and the chunk is appended.
// A null chunk returns null and changes nothing.
KifChunk* KifGroupChunk::insertChildBefore(KifChunk* before, std::unique_ptr<KifChunk> chunk) {
  if (!chunk) return nullptr;
  if (before && before->m_parent != this) before = nullptr;
  KifChunk* raw = chunk.release();
  // A chunk built with a parent is already in that parent's list, so it leaves that list first and
  // is never in two lists at once.
  if (raw->m_parent) raw->m_parent->unlink(raw);
  link(raw, before);
  return raw;
}

// Hands ownership back to the caller. Returns null when child is null or belongs to another group.
std::unique_ptr<KifChunk> KifGroupChunk::detachChild(KifChunk* child) {
  if (!child || child->m_parent != this) return nullptr;
  unlink(child);
  return std::unique_ptr<KifChunk>(child);
}

// If old is not a child here, the replacement is appended and old is left alone. Otherwise the
// replacement takes old's place and old is deleted, its destructor unlinking it. A null
// replacement just deletes old.
KifChunk* KifGroupChunk::replaceChild(KifChunk* old, std::unique_ptr<KifChunk> replacement) {
  if (!old || old->m_parent != this) return appendChild(std::move(replacement));
  KifChunk* placed = insertChildBefore(old, std::move(replacement));
  delete old;
  return placed;
}

// Adds the header size to each child's size, recursively, and caches the total in m_size for
// fillHeader and cachedSize. Example: children of 20 and 16 bytes give 12 + 36 = 48.
std::uint64_t KifGroupChunk::computeSize() {
  std::uint64_t size = kChunkHeaderSize;
  for (KifChunk* c = m_first; c; c = c->m_next) size += c->computeSize();
  return m_size = size;
}

std::uint64_t KifGroupChunk::computeSizeSelective() {
  std::uint64_t size = kChunkHeaderSize;
  for (KifChunk* c = m_first; c; c = c->m_next) size += c->computeSizeSelective();
  return m_size = size;
}

// Places each child at a running offset taken from its cached size. computeSize must therefore
// have run on the whole tree, and dst must hold cachedSize bytes.
void KifGroupChunk::fillBlock(std::uint8_t* dst) {
  fillHeader(dst);
  std::uint8_t* at = dst + kChunkHeaderSize;
  for (KifChunk* c = m_first; c; c = c->m_next) {
    c->fillBlock(at);
    at += c->cachedSize();
  }
}

// Produces the same bytes as fillBlock, spread over worker threads. While the tree is flattened,
// group headers are written on the calling thread, and each non-group chunk becomes a job with its
// destination. Each job writes its own byte range, so the threads never overlap. The cached sizes
// must be current.
void KifGroupChunk::fillBlockParallel(std::uint8_t* dst, unsigned workers) {
  // Below this a second thread costs more than it saves.
  constexpr std::uint64_t kParallelBytes = std::uint64_t{8} << 20;
  if (workers < 2 || cachedSize() < kParallelBytes) {
    fillBlock(dst);
    return;
  }
  struct Job {
    KifChunk* chunk;
    std::uint8_t* dst;
  };
  std::vector<Job> jobs;
  // As fillBlock lays a group out: header, then each child at the running offset.
  const auto walk = [&jobs](const auto& self, KifGroupChunk& group, std::uint8_t* at) -> void {
    group.fillHeader(at);
    at += kChunkHeaderSize;
    for (KifChunk* c = group.m_first; c; c = c->m_next) {
      // Anything derived from KifGroupChunk is walked into rather than filled as one job, so large
      // subtrees are still split.
      if (auto* sub = dynamic_cast<KifGroupChunk*>(c))
        self(self, *sub, at);
      else
        jobs.push_back({c, at});
      at += c->cachedSize();
    }
  };
  walk(walk, *this, dst);
  // Largest first, each to the thread with the fewest bytes so far.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
    return a.chunk->cachedSize() > b.chunk->cachedSize();
  });
  std::vector<std::vector<Job>> share(workers);
  std::vector<std::uint64_t> load(workers, 0);
  for (const Job& j : jobs) {
    const auto least =
        static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    share[least].push_back(j);
    load[least] += j.chunk->cachedSize();
  }
  platform::forParts(workers, [&share](unsigned w) {
    for (const Job& j : share[w]) j.chunk->fillBlock(j.dst);
  });
}

// Relies on the sizes cached by computeSizeSelective, so that must run first.
void KifGroupChunk::fillBlockSelective(std::uint8_t* dst) {
  fillHeader(dst);
  std::uint8_t* at = dst + kChunkHeaderSize;
  for (KifChunk* c = m_first; c; c = c->m_next) {
    const std::uint64_t size = c->cachedSize(); // read first: a selective write may clear it
    c->fillBlockSelective(at);
    at += size;
  }
}

// Streams the tree instead of building one block. computeSize over the whole tree first fills
// every cached size the headers need, then each child writes itself. Writing stops at the first
// failed write, leaving the file partly written.
bool KifGroupChunk::writeTo(std::FILE* file) {
  if (computeSize() > kMaxChunkSize) return false;
  std::uint8_t header[kChunkHeaderSize];
  fillHeader(header);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return false;
  for (KifChunk* c = m_first; c; c = c->m_next)
    if (!c->writeTo(file)) return false;
  return true;
}

// Passes the call to each child in list order; afterLoad does the same.
void KifGroupChunk::prepareForSave() {
  for (KifChunk* c = m_first; c; c = c->m_next) c->prepareForSave();
}

void KifGroupChunk::afterLoad() {
  for (KifChunk* c = m_first; c; c = c->m_next) c->afterLoad();
}

// Parses the payload as a run of chunks, each a 12-byte header whose little-endian size includes
// the header, and creates a child for each. Children created before an error are kept. Example: in
// a 30-byte payload whose first chunk says 20, the 10 bytes left are too few for a header, so
// parsing fails.
bool KifGroupChunk::buildChildren(std::span<const std::uint8_t> payload) {
  int depth = 0;
  // Counts the ancestors, stopping at the limit so the walk stays short.
  for (const KifChunk* c = this; c->parent(); c = c->parent())
    if (++depth >= kKifMaxDepth) break;
  // An empty payload is accepted at any depth, since it adds no level.
  if (depth >= kKifMaxDepth && !payload.empty()) {
    reportCorrupt(payload.data(), identifier(),
                  "holds groups nested deeper than " + std::to_string(kKifMaxDepth) +
                      " levels (the limit); the file is not read further down");
    return false;
  }
  std::size_t pos = 0;
  while (pos < payload.size()) {
    const std::size_t left = payload.size() - pos;
    const std::uint8_t* at = payload.data() + pos;
    if (left < kChunkHeaderSize) {
      reportCorrupt(at, identifier(),
                    std::to_string(left) + " bytes left at the end, too few for a chunk header");
      return false;
    }
    const KifId id = KifId::fromBytes(at);
    // Example: size bytes 14 00 00 00 give 20.
    const std::uint32_t size =
        static_cast<std::uint32_t>(at[8]) | static_cast<std::uint32_t>(at[9]) << 8 |
        static_cast<std::uint32_t>(at[10]) << 16 | static_cast<std::uint32_t>(at[11]) << 24;
    // A size of 0 would also leave pos unchanged and loop forever.
    if (size < kChunkHeaderSize) {
      reportCorrupt(at, id, "size field " + std::to_string(size) + " is below 12");
      return false;
    }
    if (size > left) {
      reportCorrupt(at, id,
                    "size " + std::to_string(size) + " runs past the end of its parent " +
                        identifier().text() + " (" + std::to_string(left) + " bytes left)");
      return false;
    }
    // createChild gets this as parent, so the child is linked here as it is built.
    createChild(this, payload.subspan(pos, size));
    pos += size;
  }
  return true;
}

// ---- KifOpaqueChunk

KifOpaqueChunk::KifOpaqueChunk(KifGroupChunk* parent, std::span<const std::uint8_t> bytes)
    : KifChunk(parent, KifId::fromBytes(bytes.data())),
      m_payload(bytes.begin() + kChunkHeaderSize, bytes.end()) {}

// The header is not stored; fillBlock rebuilds it from the identifier and the cached size.
KifOpaqueChunk::KifOpaqueChunk(KifGroupChunk* parent, KifId id, std::vector<std::uint8_t> payload)
    : KifChunk(parent, id), m_payload(std::move(payload)) {}

void KifOpaqueChunk::fillBlock(std::uint8_t* dst) {
  fillHeader(dst);
  // The copy is skipped for an empty payload, whose data pointer may be null.
  if (!m_payload.empty()) std::memcpy(dst + kChunkHeaderSize, m_payload.data(), m_payload.size());
}

// ---- typed data chunks

void KifDataChunk::fillBlock(std::uint8_t* dst) {
  fillHeader(dst);
  writePayload(dst + kChunkHeaderSize);
}

// Keeps every remaining byte as it is, whatever the length, zero included.
bool KifRawChunk::readPayload(platform::ByteReader& in) {
  const auto rest = in.take(in.remaining());
  m_bytes.assign(rest.begin(), rest.end());
  return in.ok();
}

void KifRawChunk::writePayload(std::uint8_t* dst) const {
  if (!m_bytes.empty()) std::memcpy(dst, m_bytes.data(), m_bytes.size());
}

// A nonzero fixedCount starts with that many zero words. A fixedCount of 0 starts empty and
// accepts any whole number of words on read.
KifWordsChunk::KifWordsChunk(KifGroupChunk* parent, KifId id, std::size_t fixedCount)
    : KifDataChunk(parent, id), m_fixedCount{fixedCount}, m_words(fixedCount, 0) {}

// The payload must be a multiple of 4 bytes and, when the count is fixed, exactly 4 times that
// count: with 7 fixed words, 28 bytes read and 24 fail. Words are read little-endian.
bool KifWordsChunk::readPayload(platform::ByteReader& in) {
  const std::size_t n = in.remaining();
  if (n % 4 != 0) return false;
  if (m_fixedCount != 0 && n != 4 * m_fixedCount) return false;
  m_words.resize(n / 4);
  for (auto& w : m_words) w = in.u32le();
  return in.ok();
}

// Word i goes at offset 4*i through storeU32.
void KifWordsChunk::writePayload(std::uint8_t* dst) const {
  for (std::size_t i = 0; i < m_words.size(); ++i) storeU32(dst + 4 * i, m_words[i]);
}

KifTextChunk::KifTextChunk(KifGroupChunk* parent, KifId id, std::string text)
    : KifDataChunk(parent, id) {
  setText(std::move(text));
}

// The text is cut at its first zero byte, since it is stored zero-terminated: "ab\0cd" keeps "ab".
void KifTextChunk::setText(std::string text) {
  const auto zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  m_text = std::move(text);
}

// A payload with no zero byte fails and keeps the previous text.
bool KifTextChunk::readPayload(platform::ByteReader& in) {
  std::string text;
  if (!readCString(in, text)) return false;
  m_text = std::move(text);
  in.skip(in.remaining()); // filler after the terminator has no meaning
  return true;
}

// Copies the text, then zero-fills the rest of payloadSize.
void KifTextChunk::writePayload(std::uint8_t* dst) const {
  const std::size_t size = payloadSize();
  std::memcpy(dst, m_text.data(), m_text.size());
  std::memset(dst + m_text.size(), 0, size - m_text.size());
}

} // namespace kif
