// chunk.h: the KIF chunk tree: identifiers, the chunk base classes and the generic
// typed chunks (raw bytes, u32 words, text) that the concrete chunk types build on.
//
// Byte layout of every chunk (little-endian):
//   0   8  identifier: 8 ASCII characters; a 7-character identifier ends in one 0 byte
//   8   4  u32 size of the whole chunk in bytes, these 12 header bytes included
//   12  size-12  payload
//
// Ownership: every chunk is a heap object owned by its parent group. A chunk made with
// a parent is appended as that parent's last child; deleting a chunk unlinks it from
// its parent; deleting a group deletes its children. Documents (no parent) are owned
// by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ByteReader;
}

namespace kif {

inline constexpr std::size_t kChunkHeaderSize = 12;
// Largest chunk a u32 size field can describe.
inline constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFFu;
// Deepest nesting of groups a document may have (the document itself is level 0). A
// deeper file loads as corrupt (errorCode -2): every walk of the tree recurses, and a
// hostile file of nested groups would otherwise run the stack out.
inline constexpr int kKifMaxDepth = 256;

// An 8-byte chunk identifier, compared on all 8 bytes ("SHPBONE" matches only with its
// trailing zero byte). The all-zero identifier stands for "any parent" in the registry.
struct KifId {
  std::array<char, 8> bytes{};

  constexpr KifId() = default;
  constexpr KifId(const char* text) { // NOLINT: implicit from literals on purpose
    for (std::size_t i = 0; i < 8 && text[i] != 0; ++i) bytes[i] = text[i];
  }
  static KifId fromBytes(const std::uint8_t* p) {
    KifId id;
    for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = static_cast<char>(p[i]);
    return id;
  }
  constexpr bool empty() const {
    for (char c : bytes)
      if (c != 0) return false;
    return true;
  }
  constexpr bool operator==(const KifId&) const = default;
  // Printable form: the characters up to the first zero; other bytes outside ASCII
  // letters and digits shown as \xNN. An identifier whose first byte is zero shows
  // all eight bytes that way, so that it never prints as nothing.
  std::string text() const;
};

class KifGroupChunk;
class KifDocument;

// Storage for chunk types that come by the hundred thousand (a sequence's key frames):
// blocks carved one after another from 64 KiB slabs of the thread that makes them, so
// that making or deleting one is no call into the general allocator, and the chunks a
// walk of the tree visits one after another lie one after another in memory. A slab is
// handed back once every block carved from it has been released (on any thread) and its
// thread has moved on to another slab or ended. A type opts in through its own
//   static void* operator new(std::size_t size) { return kif::pooledChunkAllocate(size); }
//   static void operator delete(void* p) noexcept { kif::pooledChunkRelease(p); }
// and deleting such a chunk through a KifChunk pointer stays correct (its virtual
// destructor calls its own operator delete). Blocks are aligned as operator new aligns.
void* pooledChunkAllocate(std::size_t size);
void pooledChunkRelease(void* block) noexcept;

// Base of all chunks. Virtual operations are declared in their fixed slot order.
class KifChunk {
public:
  KifChunk(KifGroupChunk* parent, KifId id);
  KifChunk(const KifChunk&) = delete;
  KifChunk& operator=(const KifChunk&) = delete;

  // 1. Unlinks the chunk from its parent's child list.
  virtual ~KifChunk();
  // 2. Computes, caches and returns the whole chunk size in bytes (header included).
  //    Sizes above kMaxChunkSize cannot be written; makeBlock refuses them.
  virtual std::uint64_t computeSize() = 0;
  // 3. makeBlock, then writes it to file. False when the write fails or no block was
  //    made although the size is not zero.
  virtual bool writeTo(std::FILE* file);
  // 4. Writes header and payload at dst: exactly cachedSize() bytes. computeSize must
  //    have run since the last change.
  virtual void fillBlock(std::uint8_t* dst) = 0;
  // 5. computeSize, then a buffer of that size filled by fillBlock. Empty for size 0 or
  //    a size that does not fit the u32 size field.
  virtual std::vector<std::uint8_t> makeBlock();
  // 6-8. The same through the selective operations: shapes and objects whose "changed"
  //    flag is clear contribute nothing, and writing one selectively clears its flag.
  virtual std::vector<std::uint8_t> makeBlockSelective();
  virtual std::uint64_t computeSizeSelective();
  virtual void fillBlockSelective(std::uint8_t* dst);
  // 9. Called on every chunk in tree order before a save builds the image.
  virtual void prepareForSave() {}
  // 10. Called on every chunk in tree order after a document has been loaded.
  virtual void afterLoad() {}
  // 11. True only for KifOpaqueChunk.
  virtual bool isOpaque() const { return false; }

  const KifId& identifier() const { return m_identifier; }
  std::uint64_t cachedSize() const { return m_size; }
  KifGroupChunk* parent() const { return m_parent; }
  KifChunk* previousSibling() const { return m_prev; }
  KifChunk* nextSibling() const { return m_next; }
  // Follows parent links to the chunk that has none.
  KifChunk* rootChunk();
  // The document at the root, or null when the chunk is not in a document.
  KifDocument* document();

protected:
  // Writes the 12-byte header (identifier, u32 cached size) at dst.
  void fillHeader(std::uint8_t* dst) const;
  std::uint64_t m_size = 0;

private:
  friend class KifGroupChunk;
  KifId m_identifier;
  KifGroupChunk* m_parent = nullptr;
  KifChunk* m_prev = nullptr;
  KifChunk* m_next = nullptr;
};

// A chunk whose payload is its children, back to back in file order.
class KifGroupChunk : public KifChunk {
public:
  // An empty group. Derived groups that read bytes call buildChildren from their own
  // constructor body, so that child factories see the finished parent.
  KifGroupChunk(KifGroupChunk* parent, KifId id);
  ~KifGroupChunk() override;

  std::uint64_t computeSize() override;
  bool writeTo(std::FILE* file) override;
  void fillBlock(std::uint8_t* dst) override;
  std::uint64_t computeSizeSelective() override;
  void fillBlockSelective(std::uint8_t* dst) override;
  void prepareForSave() override;
  void afterLoad() override;
  // fillBlock with the chunks below shared among up to `workers` threads (group headers
  // are written here, every other chunk whole by one thread); the same bytes. It lays
  // groups out as KifGroupChunk::fillBlock does, which no group type overrides.
  void fillBlockParallel(std::uint8_t* dst, unsigned workers);

  KifChunk* firstChild() const { return m_first; }
  KifChunk* lastChild() const { return m_last; }
  std::size_t childCount() const;
  // The first child whose identifier matches on 8 bytes, or null.
  KifChunk* findChild(KifId id) const;
  // All matching children in order; they stay owned by this group.
  std::vector<KifChunk*> findChildren(KifId id) const;
  // The first child of type T with the given identifier (null when none or when that
  // child was kept opaque).
  template <class T>
  T* findChildAs(KifId id) const {
    for (KifChunk* c = m_first; c; c = c->nextSibling())
      if (c->identifier() == id)
        if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }

  // Takes ownership of a detached chunk and appends it (or inserts it before `before`,
  // which must be a child of this group).
  KifChunk* appendChild(std::unique_ptr<KifChunk> chunk);
  KifChunk* insertChildBefore(KifChunk* before, std::unique_ptr<KifChunk> chunk);
  // Unlinks a child and hands it to the caller.
  std::unique_ptr<KifChunk> detachChild(KifChunk* child);
  // Puts `replacement` in the place of `old` and deletes `old`.
  KifChunk* replaceChild(KifChunk* old, std::unique_ptr<KifChunk> replacement);
  // Deletes every child.
  void clearChildren();

  // Builds children from a group payload through the registry. Stops at the first
  // child whose size is below 12 or that would run past the payload, reporting it to
  // the document being loaded (errorCode -2). Returns false when it stopped early.
  bool buildChildren(std::span<const std::uint8_t> payload);

private:
  friend class KifChunk;
  void link(KifChunk* chunk, KifChunk* before);
  void unlink(KifChunk* chunk);
  KifChunk* m_first = nullptr;
  KifChunk* m_last = nullptr;
};

// A chunk whose identifier has no registered type under its parent: the payload bytes
// are kept and written back unchanged, in place.
class KifOpaqueChunk : public KifChunk {
public:
  // bytes: the whole chunk, header first (the size field is recomputed on write).
  KifOpaqueChunk(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);
  KifOpaqueChunk(KifGroupChunk* parent, KifId id, std::vector<std::uint8_t> payload);
  std::uint64_t computeSize() override { return m_size = kChunkHeaderSize + m_payload.size(); }
  void fillBlock(std::uint8_t* dst) override;
  bool isOpaque() const override { return true; }
  const std::vector<std::uint8_t>& payload() const { return m_payload; }

private:
  std::vector<std::uint8_t> m_payload;
};

// Base of typed data chunks: header plus a payload that the type reads and writes.
class KifDataChunk : public KifChunk {
public:
  using KifChunk::KifChunk;
  std::uint64_t computeSize() override { return m_size = kChunkHeaderSize + payloadSize(); }
  void fillBlock(std::uint8_t* dst) override;

  // Reads the payload (exactly the bytes after the header). Returns false, leaving
  // every shared record unchanged, when the bytes do not have the type's layout; the
  // loader then keeps the chunk opaque so that its bytes survive.
  virtual bool readPayload(platform::ByteReader& in) = 0;
  virtual std::size_t payloadSize() const = 0;
  // Writes exactly payloadSize() bytes at dst.
  virtual void writePayload(std::uint8_t* dst) const = 0;
};

// A registered type whose payload layout is left open: the bytes are kept unchanged.
class KifRawChunk : public KifDataChunk {
public:
  using KifDataChunk::KifDataChunk;
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return m_bytes.size(); }
  void writePayload(std::uint8_t* dst) const override;
  std::vector<std::uint8_t>& bytes() { return m_bytes; }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
  std::vector<std::uint8_t> m_bytes;
};

// A payload of u32 words. With a fixed count, any other payload length is malformed;
// with count 0 (variable) the payload must be a whole number of words.
class KifWordsChunk : public KifDataChunk {
public:
  KifWordsChunk(KifGroupChunk* parent, KifId id, std::size_t fixedCount = 0);
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 4 * m_words.size(); }
  void writePayload(std::uint8_t* dst) const override;
  std::vector<std::uint32_t>& words() { return m_words; }
  const std::vector<std::uint32_t>& words() const { return m_words; }
  // Word i, or 0 when there is no such word.
  std::uint32_t word(std::size_t i) const { return i < m_words.size() ? m_words[i] : 0; }

private:
  std::size_t m_fixedCount;
  std::vector<std::uint32_t> m_words;
};

// Text rule for a string of L characters in a chunk of its own: the characters, a zero
// terminator and filler, L + 4 - (L mod 4) bytes in all.
inline std::size_t textFieldSize(std::size_t length) {
  return length + 4 - (length % 4);
}
// Zero-terminated string padded to a multiple of 4 (L + 1 rounded up).
inline std::size_t paddedStringSize(std::size_t length) {
  return (length + 1 + 3) & ~std::size_t{3};
}

// A chunk that holds one text by the text rule (file names, object names, notes).
class KifTextChunk : public KifDataChunk {
public:
  KifTextChunk(KifGroupChunk* parent, KifId id, std::string text = {});
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return textFieldSize(m_text.size()); }
  void writePayload(std::uint8_t* dst) const override;
  const std::string& text() const { return m_text; }
  // The text is cut at its first zero byte, if any.
  void setText(std::string text);

private:
  std::string m_text;
};

// Reads a zero-terminated string from in; false when no terminator is left.
bool readCString(platform::ByteReader& in, std::string& out);
// Little-endian stores into a raw buffer (the serialisers' hot path).
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void storeI32(std::uint8_t* p, std::int32_t v) {
  storeU32(p, static_cast<std::uint32_t>(v));
}
void storeF32(std::uint8_t* p, float v);

} // namespace kif
