// hierarchy.h: object hierarchies (OBJCHIER trees) and their animation sequences.
#pragma once

#include "kif/chunk.h"
#include "kif/shape.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kif {

class KrObjectChunk;
class ObjHierDChunk;
class ObASeqHdChunk;

// OBJCHIER: one node. The root (a top-level child of the document) holds OBHIERNM.
class ObjcHierChunk : public KifGroupChunk {
public:
  static constexpr KifId kId = "OBJCHIER";
  explicit ObjcHierChunk(KifGroupChunk* parent) : KifGroupChunk(parent, kId) {}
  static KifChunk* create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);
  // OBHIERNM text; empty optional when the node has none.
  std::optional<std::string> hierarchyName() const;
  ObjHierDChunk* nodeData() const;
  std::vector<ObjcHierChunk*> childNodes() const;
  KifGroupChunk* sequences() const; // OBANSEQS or null
  // The OBANSEQC whose OBASEQHD has this (sequence type, sub-sequence type).
  KifGroupChunk* findSequence(std::uint32_t type, std::uint32_t subType) const;
};

// The top-level OBJCHIER whose OBHIERNM text is name, or null.
ObjcHierChunk* findHierarchy(const KifGroupChunk& document, std::string_view name);

// OBJHIERD: u32 n, n u32 values, the node's object name by the text rule.
class ObjHierDChunk : public KifWordsTextChunk {
public:
  static constexpr KifId kId = "OBJHIERD";
  explicit ObjHierDChunk(KifGroupChunk* parent) : KifWordsTextChunk(parent, kId, 0, true, true) {}
  // The document's KROBJECT of exactly this name, or null (looked up on each call, so
  // it never dangles).
  KrObjectChunk* boundObject();
};

// OBASEQHD: word 0, sequence type, sub-sequence type, u32 n, n values, name.
class ObASeqHdChunk : public KifWordsTextChunk {
public:
  static constexpr KifId kId = "OBASEQHD";
  explicit ObASeqHdChunk(KifGroupChunk* parent) : KifWordsTextChunk(parent, kId, 3, true, true) {
    fixed[0] = 0x10000;
  }
  std::uint32_t sequenceType() const { return fixed[1]; }
  std::uint32_t subSequenceType() const { return fixed[2]; }
};

// OBASEQFR: one key frame, 44 + 4n payload bytes. A sequence has one per frame and
// every node of a hierarchy one sequence, so a file holds them by the hundred thousand:
// they are kept in pooled storage and sized and written without further calls.
class ObASeqFrChunk final : public KifDataChunk {
public:
  static constexpr KifId kId = "OBASEQFR";
  explicit ObASeqFrChunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  static void* operator new(std::size_t size) { return pooledChunkAllocate(size); }
  static void operator delete(void* p) noexcept { pooledChunkRelease(p); }
  std::uint64_t computeSize() override { return m_size = kChunkHeaderSize + payloadSize(); }
  void fillBlock(std::uint8_t* dst) override;
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 44 + 4 * values.size(); }
  void writePayload(std::uint8_t* dst) const override;
  // Host quaternion (qx, qy, qz, qw) in game axes: (-qx, qz, -qy, qw).
  static std::array<float, 4> fromHostQuaternion(float qx, float qy, float qz, float qw) {
    return {-qx, qz, -qy, qw};
  }
  std::array<float, 4> orientation{0, 0, 0, 1};
  std::array<std::int32_t, 3> position{};
  std::int32_t word28 = -1;
  std::int32_t word32 = -1;
  std::uint32_t word36 = 0;
  std::vector<std::uint32_t> values;
};

// Sequence flags (OBASEQFL) bits.
inline constexpr std::uint32_t kSeqUpperBody = 1u << 0;
inline constexpr std::uint32_t kSeqLowerBody = 1u << 1;
inline constexpr std::uint32_t kSeqLoops = 1u << 2;
inline constexpr std::uint32_t kSeqNoLoop = 1u << 3;
inline constexpr std::uint32_t kSeqNoInterpolation = 1u << 4;
// Flags of an OBANSEQC: 0 without OBASEQFL; setting them adds one when missing.
std::uint32_t sequenceFlags(const KifGroupChunk& sequence);
void setSequenceFlags(KifGroupChunk& sequence, std::uint32_t flags);

} // namespace kif
