// iff.h: the EA IFF 85 container: chunk tree, chunk-kind registry, byte blocks,
// serial contexts, lookups with property inheritance, the walk, reading and writing.
//
// Sections: identifiers · reference counting · byte blocks · serial context ·
// chunks (IffChunk, IffMiscChunk, IffComposite) · registry · IffFile · build check.
//
// Data are big-endian. A chunk is a 4-character identifier, a 32-bit length of the
// data that follows (pad byte not counted), the data, and one pad byte when the length
// is odd. Containers (FORM, LIST, CAT , PROP) begin their data with a 4-character type.
// Readers treat the file as hostile: every length is charged against the budget of
// its container, nesting is bounded, and a failed read leaves the load answering false.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iff {

// ---- Identifiers -------------------------------------------------------------------

// Four characters as a 32-bit value whose bytes are the characters in file order (the
// first character in the lowest byte). 0 is a wildcard wherever identifiers are matched.
using IffId = std::uint32_t;

constexpr IffId makeIffId(char a, char b, char c, char d) {
  return static_cast<IffId>(static_cast<std::uint8_t>(a)) |
         static_cast<IffId>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<IffId>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<IffId>(static_cast<std::uint8_t>(d)) << 24;
}
constexpr IffId iffId(const char (&s)[5]) {
  return makeIffId(s[0], s[1], s[2], s[3]);
}

inline constexpr IffId kIdForm = iffId("FORM");
inline constexpr IffId kIdList = iffId("LIST");
inline constexpr IffId kIdCat = iffId("CAT ");
inline constexpr IffId kIdProp = iffId("PROP");

// True when a equals b or either is the wildcard 0.
constexpr bool iffIdMatches(IffId a, IffId b) {
  return a == 0 || b == 0 || a == b;
}
constexpr bool isContainerId(IffId id) {
  return id == kIdForm || id == kIdList || id == kIdCat || id == kIdProp;
}
// Printable form: the four characters, each byte outside 0x20..0x7E as "\xNN".
std::string iffIdText(IffId id);

// ---- Reference counting ------------------------------------------------------------

// An owning pointer to an intrusively counted object (addRef/release). Adopting takes
// over the reference a new object is born with; copying takes another one.
template <class T>
class IffRef {
public:
  IffRef() = default;
  static IffRef adopt(T* p) {
    IffRef r;
    r.m_p = p;
    return r;
  }
  static IffRef retain(T* p) {
    if (p) p->addRef();
    return adopt(p);
  }
  IffRef(const IffRef& o) : m_p{o.m_p} {
    if (m_p) m_p->addRef();
  }
  IffRef(IffRef&& o) noexcept : m_p{std::exchange(o.m_p, nullptr)} {}
  template <class U>
  IffRef(IffRef<U>&& o) noexcept : m_p{o.detach()} {}
  IffRef& operator=(IffRef o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~IffRef() {
    if (m_p) m_p->release();
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  T* detach() { return std::exchange(m_p, nullptr); }

private:
  T* m_p = nullptr;
};

// ---- Byte blocks -------------------------------------------------------------------

// Status flags of a block. Any flag set makes the context working on it fail.
enum IffStatus : std::uint32_t {
  kIffStatusEnd = 1,         // the data ran out
  kIffStatusShort = 2,       // a transfer moved fewer bytes than asked
  kIffStatusOpenFailed = 4,  // the file could not be opened
  kIffStatusCloseFailed = 8, // it could not be closed
  kIffStatusSeekFailed = 16, // position could not be queried or set, or not supported
  kIffStatusIoFailed = 32,   // a read or write failed
  kIffStatusTooDeep = 64,    // containers nested deeper than kIffMaxDepth (reading)
};

// A byte source or sink, reference counted (born with count 1). Reads and writes are
// sequential; seeks move forwards or backwards within the data.
class IffDataBlock {
public:
  IffDataBlock(const IffDataBlock&) = delete;
  IffDataBlock& operator=(const IffDataBlock&) = delete;
  void addRef() { ++m_refCount; }
  void release() {
    if (--m_refCount == 0) delete this;
  }

  std::uint32_t status() const { return m_status; }
  void setStatus(std::uint32_t flags) { m_status |= flags; }

  // Copies up to n bytes; answers how many arrived (fewer: flags 1 and 2 are set).
  virtual std::size_t read(std::uint8_t* out, std::size_t n) = 0;
  // Appends n bytes at the position; answers false (flag 16) where not supported.
  virtual bool write(const std::uint8_t* bytes, std::size_t n);
  // Overwrites 4 bytes big-endian at an earlier position (length patching).
  virtual bool patchU32be(std::uint64_t pos, std::uint32_t value);
  virtual std::uint64_t position() const = 0;
  virtual bool seek(std::uint64_t pos) = 0;
  virtual std::uint64_t length() const = 0;
  // Flushes what is pending and closes; the block keeps its status.
  virtual void close() {}

protected:
  IffDataBlock() = default;
  virtual ~IffDataBlock() = default;

private:
  std::uint32_t m_refCount = 1;
  std::uint32_t m_status = 0;
};

// A file read through a 1024-byte buffer (transfers of a kilobyte or more bypass it).
// Flag 4 when it cannot be opened.
IffRef<IffDataBlock> openFileBlock(const std::filesystem::path& path);
// A read-only view over bytes the caller keeps alive for the block's life.
IffRef<IffDataBlock> memoryBlock(std::span<const std::uint8_t> bytes);
// A read-only block that owns its bytes.
IffRef<IffDataBlock> memoryBlock(std::vector<std::uint8_t> bytes);
// A growing in-memory sink for writing; its bytes are reached through sinkBytes().
IffRef<IffDataBlock> memorySink();
const std::vector<std::uint8_t>* sinkBytes(const IffDataBlock& block); // null if not a sink

// ---- Serial context ----------------------------------------------------------------

// One object for both directions. Each transfer reads into or writes from its argument.
// Reading: each transfer first takes its size from the budget of the current chunk; a
// budget that would go below 0 sets the error flag and the transfer yields zeros. After
// an error every further read does nothing.
class IffSerialContext {
public:
  IffSerialContext(const IffSerialContext&) = delete;
  IffSerialContext& operator=(const IffSerialContext&) = delete;
  static IffRef<IffSerialContext> forReading(IffDataBlock& block);
  static IffRef<IffSerialContext> forWriting(IffDataBlock& block);
  void addRef() { ++m_refCount; }
  void release() {
    if (--m_refCount == 0) delete this;
  }

  bool reading() const { return m_reading; }
  bool failed() const { return m_error; }
  void setError();
  IffDataBlock& block() const { return *m_block; }
  // Bytes still allowed in the current chunk (reading); 0 after an error.
  std::int64_t remaining() const { return m_error ? 0 : m_budget; }

  void u8(std::uint8_t& v);
  void u16(std::uint16_t& v);
  void i16(std::int16_t& v);
  void rgb(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
  void u32(std::uint32_t& v);
  void i32(std::int32_t& v);
  void u64(std::uint64_t& v);
  void i64(std::int64_t& v);
  void id(IffId& v); // four raw bytes, no byte swap
  // Raw block of bytes. Reading fills bytes (zeros after a failure).
  void raw(std::uint8_t* bytes, std::size_t n);
  // Reading: the rest of the current chunk as an owned buffer (bounded by the budget).
  void rest(std::vector<std::uint8_t>& bytes);

  // A sub-context for a chunk of `length` data bytes (reading: its budget; the parent's
  // budget is charged). close() moves past unread bytes (reading) or patches the length
  // and writes the pad byte (writing; the chunk header was written by openChunk).
  IffRef<IffSerialContext> openChunk(std::uint32_t length);
  IffRef<IffSerialContext> openChunkForWriting(IffId id);
  void close();
  int depth() const { return m_depth; }

private:
  IffSerialContext(IffDataBlock& block, bool reading);
  ~IffSerialContext();
  bool take(std::uint64_t n);
  void transfer(std::uint8_t* bytes, std::size_t n);
  std::uint64_t transferBe(std::uint64_t v, int n);

  std::uint32_t m_refCount = 1;
  bool m_reading;
  bool m_error = false;
  IffDataBlock* m_block; // holds a reference
  std::int64_t m_budget = 0;
  IffSerialContext* m_parent = nullptr; // holds a reference
  std::uint64_t m_end = 0;              // reading: where the chunk ends in the block
  std::uint64_t m_lengthPos = 0;        // writing: where the length field lies
  bool m_closed = false;
  int m_depth = 0;
};

// ---- Chunks ------------------------------------------------------------------------

class IffComposite;
struct IffChildEntry;

// Base of every chunk object. Reference counted: a new object has count 1; the last
// release destroys it.
class IffChunk {
public:
  IffChunk(const IffChunk&) = delete;
  IffChunk& operator=(const IffChunk&) = delete;
  void addRef() { ++m_refCount; }
  void release() {
    if (--m_refCount == 0) delete this;
  }
  std::uint32_t refCount() const { return m_refCount; }

  IffId id() const { return m_id; }
  void setId(IffId id) { m_id = id; }
  IffComposite* parent() const { return m_parent; }
  IffChildEntry* entry() const { return m_entry; }
  // The data length the chunk had in the file it was read from (0 for a new chunk).
  std::uint32_t storedLength() const { return m_storedLength; }
  void setStoredLength(std::uint32_t length) { m_storedLength = length; }

  // Transfers the chunk's data (not its 8-byte header) in the context's direction.
  // Answers false when the chunk cannot be transferred (the context then fails too).
  virtual bool serialise(IffSerialContext& ctx) = 0;
  // True only for the opaque chunk: searches pass it over.
  virtual bool isUnknown() const { return false; }
  virtual IffComposite* asComposite() { return nullptr; }
  virtual const IffComposite* asComposite() const { return nullptr; }

  // The nearest chunk with `id` that precedes this one in its container, else the
  // property inheritance search through PROPs of enclosing LISTs. Null when none.
  IffChunk* lookup(IffId id) const;

protected:
  explicit IffChunk(IffId id) : m_id{id} {}
  virtual ~IffChunk() = default;

private:
  friend class IffComposite;
  std::uint32_t m_refCount = 1;
  IffId m_id;
  IffComposite* m_parent = nullptr;
  IffChildEntry* m_entry = nullptr;
  std::uint32_t m_storedLength = 0;
};

// A chunk for which no constructor is registered: its bytes, kept as read.
class IffMiscChunk final : public IffChunk {
public:
  explicit IffMiscChunk(IffId id) : IffChunk{id} {}
  bool serialise(IffSerialContext& ctx) override;
  bool isUnknown() const override { return true; }
  const std::vector<std::uint8_t>& data() const { return m_data; }
  void setData(std::vector<std::uint8_t> data) { m_data = std::move(data); }

private:
  std::vector<std::uint8_t> m_data;
};

// One node of a composite's child list; holds one reference to its chunk.
struct IffChildEntry {
  std::uint32_t refCount = 1;
  IffChunk* chunk = nullptr;
  IffChildEntry* prev = nullptr;
  IffChildEntry* next = nullptr;
};

// Callback of the walk: answers true to go on, false to stop the whole walk.
using IffWalkCallback = std::function<bool(IffChunk& chunk)>;

// FORM, LIST, CAT  and PROP: a type identifier and a doubly linked list of children.
class IffComposite final : public IffChunk {
public:
  explicit IffComposite(IffId id, IffId type = 0) : IffChunk{id}, m_type{type} {}
  ~IffComposite() override;

  IffId type() const { return m_type; }
  void setType(IffId type) { m_type = type; }
  bool serialise(IffSerialContext& ctx) override;
  IffComposite* asComposite() override { return this; }
  const IffComposite* asComposite() const override { return this; }

  // Whether a child with identifier `childId` is made through the registry here:
  // FORM every identifier but PROP; LIST only the four containers; CAT  only FORM,
  // LIST, CAT ; PROP every identifier but the containers. 0: never in FORM and PROP,
  // always in LIST and CAT .
  bool isConstructedByType(IffId childId) const;
  // Reads one child whose identifier has been read: constructs it, reads its length,
  // its data in a sub-context, the pad byte, and appends it. False on failure.
  bool openChild(IffSerialContext& ctx, IffId childId);
  // Visits matching chunks (see IffFile::walk); false when the callback stopped it.
  bool walk(IffId formType, IffId chunkId, const IffWalkCallback& callback);

  // Appends a chunk (takes a reference of its own) and sets its parent and entry.
  void append(IffChunk& chunk);
  void clearChildren();
  IffChildEntry* first() const { return m_first; }
  IffChildEntry* last() const { return m_last; }
  std::size_t childCount() const;

  // Searches; opaque chunks never match; 0 matches any identifier.
  IffChunk* firstChild(IffId id) const;
  IffChunk* lastChild(IffId id) const;
  static IffChunk* nextChild(const IffChildEntry* from, IffId id); // after `from`
  static IffChunk* prevChild(const IffChildEntry* from, IffId id); // before `from`

private:
  IffId m_type;
  IffChildEntry* m_first = nullptr;
  IffChildEntry* m_last = nullptr;
};

// ---- Registry ----------------------------------------------------------------------

using IffConstructor = IffChunk* (*)(IffId id); // null when out of memory

// One table for the whole program: 64 buckets; a new entry goes to the front of its
// bucket, so among equal matches the latest registration wins. The four containers
// register themselves with context 0 when the table is first made.
class IffChunkRegistry {
public:
  struct Entry {
    IffId context;
    IffId id;
    IffConstructor construct;
  };
  static constexpr std::uint32_t kBuckets = 64;
  // (v ^ v>>4 ^ v>>9 ^ v>>15 ^ v>>22) & 63, logical shifts.
  static constexpr std::uint32_t bucketOf(IffId v) {
    return (v ^ (v >> 4) ^ (v >> 9) ^ (v >> 15) ^ (v >> 22)) & (kBuckets - 1);
  }
  static void registerKind(IffId context, IffId id, IffConstructor construct);
  // First entry of id's bucket whose context and identifier match (0 matches any).
  static IffConstructor find(IffId context, IffId id);
  static std::size_t count();
  // Back to the table of a fresh program: the four containers only.
  static void reset();
};

// ---- File --------------------------------------------------------------------------

// Deepest nesting of containers a file may have; deeper files fail to load.
inline constexpr int kIffMaxDepth = 64;

// The root: the file name, the top-level identifier and the top-level chunk (FORM,
// LIST or CAT ).
class IffFile {
public:
  IffFile() = default;
  IffFile(const IffFile&) = delete;
  IffFile& operator=(const IffFile&) = delete;

  // Replaces the kept name, opens the file, reads the tree. False on any error; the
  // block's status flags are then in lastStatus().
  bool load(const std::filesystem::path& fileName);
  // Reads the tree from a block (memory or file). False on any error.
  bool load(IffDataBlock& block, std::string_view name = {});
  bool load(std::span<const std::uint8_t> bytes, std::string_view name = {});

  const std::string& fileName() const { return m_fileName; }
  IffId topId() const { return m_topId; }
  IffComposite* top() const { return m_top.get(); }
  void setTop(IffRef<IffComposite> top);
  std::uint32_t lastStatus() const { return m_lastStatus; }

  // Each chunk `chunkId` inside FORMs of type `formType` (0 matches any), in file
  // order. Answers whether the walk ran to the end.
  bool walk(IffId formType, IffId chunkId, const IffWalkCallback& callback) const;

#ifndef IFF_READ_ONLY
  // The tree as bytes; empty when there is no top-level chunk or a chunk fails.
  std::vector<std::uint8_t> serialise() const;
  // Writes the tree through a temporary file renamed over the target.
  bool save(const std::filesystem::path& fileName, std::string* error = nullptr) const;
#endif

private:
  std::string m_fileName;
  IffId m_topId = 0;
  IffRef<IffComposite> m_top;
  std::uint32_t m_lastStatus = 0;
};

// Why a load failed, from its lastStatus(): "cannot open the file", the nesting limit
// when that was reached, else "not a readable IFF file (bad container or truncated
// data)".
std::string iffLoadFailureText(std::uint32_t lastStatus);

// ---- Build check -------------------------------------------------------------------

#ifdef IFF_READ_ONLY
#define IFF_UNIT_READ_ONLY true
#else
#define IFF_UNIT_READ_ONLY false
#endif

// Whether the library itself was built without its writing side.
bool iffLibraryReadOnly();

} // namespace iff
