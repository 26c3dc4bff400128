// object.h: objects (KROBJECT with its OBJHEAD1), the environment chunks the exporter
// edits (KIFFNAME, BMPNAMES, KIFVERIN) and the 64-bit object identifier.
#pragma once

#include "kif/chunk.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kif {

class KorShapeChunk;

inline constexpr std::uint32_t kObjectSwitchFlag = 0x100;

// OBJHEAD1, payload (little-endian):
//   0 u32 flags (bit 8 mirrors the record's switch) | 4 16 reserved | 20 3 x i32 position
//   32 4 x f32 orientation | 48 i32 index (slot) | 52 u32 | 56 i32 shape number
//   60 name, zero-terminated, filler to a multiple of 4
class ObjHead1Chunk : public KifDataChunk {
public:
  static constexpr KifId kId = "OBJHEAD1";
  explicit ObjHead1Chunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 60 + paddedStringSize(name.size()); }
  void writePayload(std::uint8_t* dst) const override;

  std::uint32_t flags = 0;
  std::array<std::uint8_t, 16> reserved{};
  std::array<std::int32_t, 3> position{};
  std::array<float, 4> orientation{0, 0, 0, 1};
  std::int32_t index = 0;
  std::uint32_t value52 = 0;
  std::int32_t shapeNumber = -1;
  std::string name;
};

// The part of an object that callers set as a whole.
struct ObjectRecord {
  std::string name;
  std::array<std::int32_t, 3> position{};       // game units
  std::array<float, 4> orientation{0, 0, 0, 1}; // quaternion x, y, z, w in game axes
  bool switchOn = false;                        // mirrored in OBJHEAD1 flag 0x100
};

// KROBJECT: one object. Takes a slot in its document's object table while it is in a
// document; the slot is written as OBJHEAD1's index.
class KrObjectChunk : public KifGroupChunk {
public:
  static constexpr KifId kId = "KROBJECT";
  explicit KrObjectChunk(KifGroupChunk* parent); // empty; loaders add children
  // A new object with an OBJHEAD1 made from record (flags hold only the switch bit).
  KrObjectChunk(KifGroupChunk* parent, const ObjectRecord& record);
  ~KrObjectChunk() override;
  static KifChunk* create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);

  ObjHead1Chunk* header() const;
  std::string name() const; // "" without a header
  int index() const { return m_index; }
  // Updates OBJHEAD1 (made when missing) and marks the object changed.
  void setRecord(const ObjectRecord& record);
  // 64-bit identifier: MD5 of KIFFNAME text + name, first 8 digest bytes read as
  // little-endian with the eighth byte zero; 0 when the document has no KIFFNAME.
  std::uint64_t identifier64();

  KorShapeChunk* shape() const { return m_shape; }
  // Attaches a shape (null detaches); its number goes into OBJHEAD1 when saved.
  void attachShape(KorShapeChunk* shape);
  // Adds an OBINTDT holding an OBJNOTES "Enter notes here" (returns the existing one).
  KifGroupChunk* createInternalData();

  bool changed() const { return m_changed; }
  void setChanged(bool changed) { m_changed = changed; }
  std::uint64_t computeSizeSelective() override;
  void fillBlockSelective(std::uint8_t* dst) override;
  void prepareForSave() override;

private:
  friend class KifDocument;
  friend class KorShapeChunk;
  void registerWithDocument();
  KorShapeChunk* m_shape = nullptr;
  KifDocument* m_document = nullptr;
  int m_index = -1;
  bool m_changed = false;
};

// 64-bit object identifier of a name in a file (see KrObjectChunk::identifier64).
std::uint64_t objectIdentifier(std::string_view kifFileName, std::string_view objectName);

// BMPNAMES: the document's image-name list.
class BmpNamesChunk : public KifDataChunk {
public:
  static constexpr KifId kId = "BMPNAMES";
  struct Entry {
    std::uint32_t flags = 0;
    std::uint32_t imageNumber = 0; // what polygons use as texture number
    std::uint32_t packed = 0;      // bits 0-19 and 20-31: two values
    std::uint32_t value = 0;
    std::uint32_t imageSize = 0; // width low 16 bits, height high 16 bits
    std::string name;            // path below the graphics directory
  };
  explicit BmpNamesChunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override;
  void writePayload(std::uint8_t* dst) const override;

  // Highest image number among the entries (0 when empty).
  std::uint32_t highestImageNumber() const;
  // Appends an entry numbered highestImageNumber() + 1; returns the number.
  std::uint32_t addImage(const std::string& name, std::uint16_t width, std::uint16_t height);
  // Largest version among the BMNAMVER siblings (their first u32), 0 when none.
  std::uint32_t currentVersion() const;

  std::vector<Entry> entries;
  // High 16 bits of the count word as read; kept so a resave does not change them.
  std::uint32_t countHighBits = 0;
};

} // namespace kif
