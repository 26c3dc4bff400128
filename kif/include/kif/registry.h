// registry.h: the chunk-type registry (identifier + parent identifier -> factory) and
// the process-wide loading context.
#pragma once

#include "kif/chunk.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kif {

// Builds a chunk from its bytes (header first, exactly the chunk's size, at least 12
// bytes) and returns it linked as parent's last child. Never returns null.
using KifFactory = KifChunk* (*)(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);

// Process-wide table of chunk types: 64 buckets, filled once with the standard types on
// first use and read-only afterwards.
class KifChunkRegistry {
public:
  struct Entry {
    KifId identifier;
    KifId parent; // all zero: any parent
    KifFactory factory;
  };

  static KifChunkRegistry& instance();

  // Adds an entry; a later entry with the same key is found after earlier ones.
  void registerChunkType(KifId identifier, KifId parent, KifFactory factory);
  // The first entry whose identifier matches and whose parent is empty or equal to
  // parentId; null when none.
  const Entry* find(KifId identifier, KifId parentId) const;
  std::size_t entryCount() const;
  // Every entry, bucket by bucket.
  std::vector<Entry> entries() const;

  // Bucket of an identifier: s = u32le(bytes 0-3) + u32le(bytes 4-7) mod 2^32; h = s;
  // h = (h >> k) ^ s for k = 7, 6, 5, 4; bucket = h & 63.
  static unsigned bucketOf(KifId identifier);
  static constexpr unsigned kBuckets = 64;

private:
  KifChunkRegistry();
  std::array<std::vector<Entry>, kBuckets> m_buckets;
};

// Looks the child's identifier up under parent and builds it; with no entry, a
// KifOpaqueChunk of the payload. bytes: the whole child, header first.
KifChunk* createChild(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);

// Registers the 163 standard entries (shape, hierarchy, object and environment types).
// Called once by KifChunkRegistry::instance().
void registerStandardChunkTypes(KifChunkRegistry& registry);

// Process-wide state of the chunk library.
struct KifContext {
  // The document whose load is running; chunk constructors report problems to it.
  KifDocument* loadingDocument = nullptr;
  // Start of the plain image being parsed, so that diagnostics give image offsets.
  const std::uint8_t* loadingImage = nullptr;
  // Largest shape number seen in this process (loads and saves raise it; it never
  // falls). A new shape receives highestShapeNumber + 1 when it is first saved.
  std::int32_t highestShapeNumber = 0;
};
KifContext& kifContext();
// Back to the start-of-process state (for tests). The registry is not affected.
void resetKifContext();

// Diagnostics from chunk readers. `at` points into the image being loaded (or is null).
// reportCorrupt sets the loading document's errorCode to -2 and keeps the first
// message; reportWarning records a chunk that was kept unchanged instead of typed.
void reportCorrupt(const std::uint8_t* at, const KifId& id, const std::string& what);
void reportWarning(const std::uint8_t* at, const KifId& id, const std::string& what);

// Factory for a typed data chunk T constructed as T(parent): reads the payload and
// keeps the chunk opaque (with a warning) when the layout does not match.
KifChunk* finishDataChunk(KifDataChunk* chunk, KifGroupChunk* parent,
                          std::span<const std::uint8_t> bytes);
template <class T>
KifChunk* dataFactory(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new T(parent), parent, bytes);
}

} // namespace kif
