// shape.h: the in-memory shape record (ShapeData) and the shape chunks.
//
// A KORSHAPE (or SUBSHAPE) group owns one ShapeData; its array children (SHPRAWVT,
// SHPVNORM, SHPPNORM, SHPPOLYS, SHPUVCRD, SHPTEXFN, SHPCENTR, the header) read and
// write that record in place. Array chunks under other parents (ANIMFRAM) keep their
// own record. Vertex indices, normal indices and UV indices in polygons come from the
// file unchecked: check them against the arrays before use.
#pragma once

#include "kif/chunk.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kif {

class KrObjectChunk;
class ShpHead1Chunk;

struct ShapeVertex {
  std::int32_t x = 0, y = 0, z = 0; // game integer units
  bool operator==(const ShapeVertex&) const = default;
};
struct ShapeNormal {
  float x = 0, y = 0, z = 0;
  bool operator==(const ShapeNormal&) const = default;
};

// Polygon types: 3 is flat colour; 5, 6, 7 and 21..25 are textured.
bool isTexturedPolygonType(std::int32_t type);

// Word 3 of a polygon. Textured: bits 0-11 texture number, bits 16-31 the low 16 bits
// of the UV index and bits 12-15 its bits 16-19. Untextured: 0xRRGGBB.
std::uint32_t uvIndexFromColour(std::uint32_t colour);
std::uint32_t colourWithUvIndex(std::uint32_t colour, std::uint32_t uvIndex);

struct ShapePolygon {
  std::int32_t type = 3;
  std::int32_t normalIndex = 0;
  std::uint32_t flags = 0;
  std::uint32_t colour = 0;
  std::int32_t vertexCount = 3; // 3 or 4
  std::array<std::int32_t, 4> vertices{};
  std::uint32_t textureNumber() const { return colour & 0xFFF; }
  std::uint32_t uvIndex() const { return uvIndexFromColour(colour); }
  void setUvIndex(std::uint32_t index) { colour = colourWithUvIndex(colour, index); }
  bool operator==(const ShapePolygon& o) const;
};

struct UvDescriptor {
  std::int32_t count = 3; // pairs in use, 0..4
  std::array<std::array<float, 2>, 4> uv{};
  bool operator==(const UvDescriptor& o) const;
};

struct ShapeData {
  float radius = 0; // largest vertex distance from the origin
  std::int32_t maxX = 0, maxY = 0, maxZ = 0;
  std::int32_t minX = 0, minY = 0, minZ = 0;
  std::int32_t centreX = 0, centreY = 0, centreZ = 0;
  float centreRadius = 0;       // largest vertex distance from the centre
  std::int32_t vertexCount = 0; // as the header states; the arrays' sizes may differ in files
  std::vector<ShapeVertex> vertices;
  std::vector<ShapeNormal> vertexNormals; // one per vertex, or empty
  std::int32_t polygonCount = 0;
  std::vector<ShapePolygon> polygons;
  std::vector<ShapeNormal> polygonNormals; // one per polygon, or empty
  std::vector<UvDescriptor> uvDescriptors;
  // Descriptors that follow uvDescriptors in the list and use no pair (count 0), kept
  // as a number: a large untextured shape stores one such descriptor per polygon.
  std::size_t blankUvTail = 0;
  std::vector<std::string> textureNames; // index = texture number

  // Sets the counts from the arrays, the box and radius from the vertices.
  void computeBounds();
  // Centre = (max + min) / 2 per axis (integer division), centre radius from it.
  void computeCentre();
  // The whole descriptor list: uvDescriptors plus the blank tail.
  std::size_t uvDescriptorCount() const { return uvDescriptors.size() + blankUvTail; }
  // Makes the blank tail ordinary elements of uvDescriptors.
  void expandBlankUvTail();
};

// Implemented by the groups that own a shape record (KORSHAPE, SUBSHAPE).
class ShapeRecordOwner {
public:
  virtual ~ShapeRecordOwner() = default;
  virtual ShapeData& shapeData() = 0;
};

// Base of the chunks that read and write part of a shape record.
class ShapeArrayChunk : public KifDataChunk {
public:
  ShapeArrayChunk(KifGroupChunk* parent, KifId id);
  ShapeData& record() { return *m_record; }
  const ShapeData& record() const { return *m_record; }
  // False when the parent owns no shape record and the chunk keeps its own.
  bool sharesRecord() const { return m_record != &m_own; }

private:
  ShapeData m_own;
  ShapeData* m_record;
};

// KORSHAPE: one shape.
class KorShapeChunk : public KifGroupChunk, public ShapeRecordOwner {
public:
  static constexpr KifId kId = "KORSHAPE";
  explicit KorShapeChunk(KifGroupChunk* parent); // empty; loaders add children
  // A new shape: copies data, adds SHPHEAD1 (number -1), the arrays data has, and a
  // SHPCENTR with the computed centre. Marked changed.
  KorShapeChunk(KifGroupChunk* parent, const ShapeData& data);
  ~KorShapeChunk() override;
  static KifChunk* create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);

  ShapeData& shapeData() override { return m_data; }
  const ShapeData& shapeData() const { return m_data; }
  ShpHead1Chunk* header() const;
  std::int32_t shapeNumber() const; // -1 without a header or while unassigned
  // Replaces the arrays: old array children deleted, new ones made after SHPHEAD1 in
  // the standard order; centre recomputed into SHPCENTR.
  void setShapeData(const ShapeData& data);
  // Splits quads into triangle pairs and adds SHPMRGDT (also for each SUBSHAPE of its
  // SHPMORPH that lacks one). Does nothing when SHPMRGDT is present.
  void addMergeData();

  bool changed() const { return m_changed; }
  void setChanged(bool changed) { m_changed = changed; }
  const std::vector<KrObjectChunk*>& objects() const { return m_objects; }
  void addObject(KrObjectChunk* object);
  void removeObject(KrObjectChunk* object);

  std::uint64_t computeSizeSelective() override;
  void fillBlockSelective(std::uint8_t* dst) override;

private:
  ShapeData m_data;
  bool m_changed = false;
  std::vector<KrObjectChunk*> m_objects;
};

// SHPHEAD1: shape header. Counts, radius and box live in the record.
class ShpHead1Chunk : public ShapeArrayChunk {
public:
  static constexpr KifId kId = "SHPHEAD1";
  explicit ShpHead1Chunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override;
  void writePayload(std::uint8_t* dst) const override;
  // Assigns a number when unassigned, writes it into the objects' headers, rebuilds the
  // name list from those objects, raises highestShapeNumber, counts the save.
  void prepareForSave() override;

  std::uint32_t flags = 0;
  std::array<std::uint8_t, 16> reserved{};
  std::int32_t shapeNumber = -1;
  std::uint32_t saveCount = 0;
  std::vector<std::string> names;
};

class ShpRawVtChunk : public ShapeArrayChunk { // vertices, 12 bytes each
public:
  static constexpr KifId kId = "SHPRAWVT";
  explicit ShpRawVtChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 12 * record().vertices.size(); }
  void writePayload(std::uint8_t* dst) const override;
};

// SHPVNORM (vertex normals) and SHPPNORM (polygon normals): 3 x f32 each.
class ShpNormalsChunk : public ShapeArrayChunk {
public:
  ShpNormalsChunk(KifGroupChunk* parent, KifId id) : ShapeArrayChunk(parent, id) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 12 * normals().size(); }
  void writePayload(std::uint8_t* dst) const override;
  std::vector<ShapeNormal>& normals();
  const std::vector<ShapeNormal>& normals() const;
};

class ShpPolysChunk : public ShapeArrayChunk { // 36 bytes per polygon
public:
  static constexpr KifId kId = "SHPPOLYS";
  explicit ShpPolysChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 36 * record().polygons.size(); }
  void writePayload(std::uint8_t* dst) const override;
};

class ShpUvCrdChunk : public ShapeArrayChunk {
public:
  static constexpr KifId kId = "SHPUVCRD";
  explicit ShpUvCrdChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override;
  void writePayload(std::uint8_t* dst) const override;
};

class ShpTexFnChunk : public ShapeArrayChunk {
public:
  static constexpr KifId kId = "SHPTEXFN";
  explicit ShpTexFnChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override;
  void writePayload(std::uint8_t* dst) const override;
};

// SHPCENTR: i32 centre x, y, z and an f32. Read: sets centre and centre radius. Write:
// the centre, then the record's radius (the value the header holds); under a parent
// without a shape record, the f32 that was read.
class ShpCentrChunk : public ShapeArrayChunk {
public:
  static constexpr KifId kId = "SHPCENTR";
  explicit ShpCentrChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 16; }
  void writePayload(std::uint8_t* dst) const override;
};

// SHPMRGDT: per polygon the index of its quad partner, or -1.
class ShpMrgDtChunk : public KifDataChunk {
public:
  static constexpr KifId kId = "SHPMRGDT";
  explicit ShpMrgDtChunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 4 * partners.size(); }
  void writePayload(std::uint8_t* dst) const override;
  std::vector<std::int32_t> partners;
};

// SUBSHAPE: a morph target with its own record.
class SubShapeChunk : public KifGroupChunk, public ShapeRecordOwner {
public:
  static constexpr KifId kId = "SUBSHAPE";
  explicit SubShapeChunk(KifGroupChunk* parent) : KifGroupChunk(parent, kId) {}
  static KifChunk* create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);
  ShapeData& shapeData() override { return m_data; }
  std::int32_t number() const; // from SUBSHPHD, -1 without one
  void setNumber(std::int32_t number);

private:
  ShapeData m_data;
};

// SUBSHPHD: flags, number, then counts, radius and box from the record (44 bytes).
class SubShpHdChunk : public ShapeArrayChunk {
public:
  static constexpr KifId kId = "SUBSHPHD";
  explicit SubShpHdChunk(KifGroupChunk* parent) : ShapeArrayChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 44; }
  void writePayload(std::uint8_t* dst) const override;
  std::uint32_t flags = 0;
  std::int32_t number = -1;
};

// SHPMORPH: SUBSHAPE targets and one FRMMORPH. Before saving, numbers the sub-shapes
// still at -1 after the largest number present, in child order.
class ShpMorphChunk : public KifGroupChunk {
public:
  static constexpr KifId kId = "SHPMORPH";
  explicit ShpMorphChunk(KifGroupChunk* parent) : KifGroupChunk(parent, kId) {}
  static KifChunk* create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes);
  void prepareForSave() override;
  std::vector<SubShapeChunk*> subShapes() const;
};

// FRMMORPH: u32 flags, u32 rate (16.16), u32 F, F x (start, end, value); -1 = main shape.
class FrmMorphChunk : public KifDataChunk {
public:
  static constexpr KifId kId = "FRMMORPH";
  struct Frame {
    std::int32_t startNumber = -1, endNumber = -1, value = 0;
    SubShapeChunk* start = nullptr; // resolved after loading; null = by number
    SubShapeChunk* end = nullptr;
  };
  explicit FrmMorphChunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 12 + 12 * frames.size(); }
  void writePayload(std::uint8_t* dst) const override;
  void prepareForSave() override; // numbers from the frames' sub-shapes
  void afterLoad() override;      // sub-shapes from the numbers
  std::uint32_t flags = 0;
  std::uint32_t rate = 0x10000;
  std::vector<Frame> frames;
};

// ANISEQDT / ANIFRADT: five u32 and a name; size = (name length + 38) rounded down to
// a multiple of 4. ANIFRADT's first value is the frame index.
class AnimDataChunk : public KifDataChunk {
public:
  AnimDataChunk(KifGroupChunk* parent, KifId id) : KifDataChunk(parent, id) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return ((name.size() + 38) & ~std::size_t{3}) - 12; }
  void writePayload(std::uint8_t* dst) const override;
  std::array<std::uint32_t, 5> values{};
  std::string name;
};

// SHPPCINF: vertex split information.
class ShpPcInfChunk : public KifDataChunk {
public:
  static constexpr KifId kId = "SHPPCINF";
  struct Entry {
    std::uint32_t polygon = 0, vertexBefore = 0, newVertex = 0;
  };
  explicit ShpPcInfChunk(KifGroupChunk* parent) : KifDataChunk(parent, kId) {}
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override { return 8 + 12 * entries.size(); }
  void writePayload(std::uint8_t* dst) const override;
  std::uint32_t vertexCountBefore = 0;
  std::vector<Entry> entries;
};

// Payloads of the form: fixed u32 words, optionally a u32 count n and n u32 values,
// then optionally a name by the text rule (SHPEXTFN, EXTOBJNM, OBJHIERD, OBASEQHD,
// HIDEGDIS).
class KifWordsTextChunk : public KifDataChunk {
public:
  KifWordsTextChunk(KifGroupChunk* parent, KifId id, std::size_t fixedWords, bool counted,
                    bool hasText);
  bool readPayload(platform::ByteReader& in) override;
  std::size_t payloadSize() const override;
  void writePayload(std::uint8_t* dst) const override;
  std::vector<std::uint32_t> fixed;  // fixedWords entries
  std::vector<std::uint32_t> values; // the counted list
  std::string text;

private:
  bool m_counted;
  bool m_hasText;
};

// Shapes stored as triangles: a quad (a, b, c, d) becomes (a, b, c) then (a, c, d).
// Returns the partner list for SHPMRGDT and rewrites data in place.
std::vector<std::int32_t> splitQuads(ShapeData& data);

} // namespace kif
