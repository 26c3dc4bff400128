// registry.cpp: the 64-bucket chunk-type registry, createChild and the loading context.
#include "kif/registry.h"

#include "kif/document.h"
#include "platform/bytes.h"

namespace kif {

namespace {
// Builds a 32-bit value from four bytes in little-endian order on any host; each byte goes through
// unsigned char first so a negative char cannot sign-extend into the upper bits.
std::uint32_t u32At(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// Builds a message such as "chunk <id> at offset 40: what" when at lies 40 bytes into the loading
// image. The offset part is left out when no image is loading or at is null or lies before the
// image.
std::string describeAt(const std::uint8_t* at, const KifId& id, const std::string& what) {
  std::string text = "chunk " + id.text();
  const KifContext& ctx = kifContext();
  if (at && ctx.loadingImage && at >= ctx.loadingImage)
    text += " at offset " + std::to_string(at - ctx.loadingImage);
  return text + ": " + what;
}
} // namespace

KifChunkRegistry::KifChunkRegistry() = default;

KifChunkRegistry& KifChunkRegistry::instance() {
  // The registry is built once, and the standard chunk types are registered before the first
  // caller sees it; function-local statics give thread-safe one-time initialisation.
  static KifChunkRegistry* registry = [] {
    static KifChunkRegistry r;
    registerStandardChunkTypes(r);
    return &r;
  }();
  return *registry;
}

// Adds the two little-endian halves of the 8-byte identifier, then folds the sum by shifting right
// by 7, 6, 5 and 4. Each step XORs with the original sum, not the running value. Masking with
// kBuckets - 1 picks the bucket, which assumes kBuckets is a power of two.
unsigned KifChunkRegistry::bucketOf(KifId identifier) {
  const std::uint32_t s = u32At(identifier.bytes.data()) + u32At(identifier.bytes.data() + 4);
  std::uint32_t h = s;
  for (unsigned k : {7u, 6u, 5u, 4u}) h = (h >> k) ^ s;
  return h & (kBuckets - 1);
}

void KifChunkRegistry::registerChunkType(KifId identifier, KifId parent, KifFactory factory) {
  // Duplicates are not rejected; find returns the earliest matching entry in a bucket, so an
  // earlier registration shadows a later one.
  m_buckets[bucketOf(identifier)].push_back(Entry{identifier, parent, factory});
}

// An entry with an empty parent matches under any parent, while one with a parent matches only
// under that parent. The first match in insertion order wins, so a generic entry registered before
// a parent-specific one hides it.
const KifChunkRegistry::Entry* KifChunkRegistry::find(KifId identifier, KifId parentId) const {
  for (const Entry& e : m_buckets[bucketOf(identifier)])
    if (e.identifier == identifier && (e.parent.empty() || e.parent == parentId)) return &e;
  return nullptr;
}

std::size_t KifChunkRegistry::entryCount() const {
  std::size_t n = 0;
  for (const auto& b : m_buckets) n += b.size();
  return n;
}

// Entries come out grouped by bucket, not in registration order.
std::vector<KifChunkRegistry::Entry> KifChunkRegistry::entries() const {
  std::vector<Entry> out;
  for (const auto& b : m_buckets) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The identifier is read from the chunk's first bytes. Types that are unknown, or not allowed
// under this parent, are kept as opaque chunks holding the raw bytes, so they survive a save
// unchanged. parent must be non-null.
KifChunk* createChild(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  const KifId id = KifId::fromBytes(bytes.data());
  if (const auto* entry = KifChunkRegistry::instance().find(id, parent->identifier()))
    return entry->factory(parent, bytes);
  return new KifOpaqueChunk(parent, bytes);
}

// The typed chunk is kept only if the payload parsed, the reader never failed, every byte was
// consumed, and the recomputed size equals the original length. That way writing it back gives the
// same length; otherwise the raw bytes are kept as an opaque chunk.
KifChunk* finishDataChunk(KifDataChunk* chunk, KifGroupChunk* parent,
                          std::span<const std::uint8_t> bytes) {
  platform::ByteReader in{bytes.subspan(kChunkHeaderSize)};
  if (chunk->readPayload(in) && in.ok() && in.atEnd() && chunk->computeSize() == bytes.size())
    return chunk;
  // The identifier is copied out before the delete because the chunk cannot be touched afterwards.
  const KifId id = chunk->identifier();
  delete chunk;
  reportWarning(bytes.data(), id,
                "payload of " + std::to_string(bytes.size() - kChunkHeaderSize) +
                    " bytes does not have this type's layout; kept unchanged");
  return new KifOpaqueChunk(parent, bytes);
}

KifContext& kifContext() {
  static KifContext context;
  return context;
}

// Replaces the whole context with a default one, which clears the loading document and image along
// with the shape-number counter.
void resetKifContext() {
  kifContext() = KifContext{};
}

// With no document loading, the report is dropped.
void reportCorrupt(const std::uint8_t* at, const KifId& id, const std::string& what) {
  if (KifDocument* doc = kifContext().loadingDocument) doc->noteCorrupt(describeAt(at, id, what));
}

void reportWarning(const std::uint8_t* at, const KifId& id, const std::string& what) {
  if (KifDocument* doc = kifContext().loadingDocument) doc->noteWarning(describeAt(at, id, what));
}

} // namespace kif
