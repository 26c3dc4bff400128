// shape.cpp: ShapeData helpers and the shape chunks.
#include "kif/shape.h"

#include "kif/document.h"
#include "kif/object.h"
#include "kif/registry.h"
#include "platform/bytes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kif {

using platform::ByteReader;

namespace {

// Arrays whose elements are 32-bit fields in file order (vertices, normals, merge
// partners): on a little-endian host the array is its own file image, and a million
// polygons' worth is copied in one go instead of stored field by field.
template <class T>
constexpr bool kFileOrderWords = std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 &&
                                 alignof(T) == 4;
// Vertices and normals must be three packed 4-byte fields so that the memcpy paths below match the
// 12-byte file record that the per-field path reads and writes.
static_assert(kFileOrderWords<ShapeVertex> && sizeof(ShapeVertex) == 12);
static_assert(kFileOrderWords<ShapeNormal> && sizeof(ShapeNormal) == 12);

// On a little-endian host with a file-order type, one memcpy writes the whole array. Otherwise
// storeOne writes each element and dst advances by sizeof(T), so storeOne must fill exactly
// sizeof(T) bytes. dst needs room for v.size() * sizeof(T) bytes.
template <class T, class StoreOne>
void storeArray(std::uint8_t* dst, const std::vector<T>& v, StoreOne storeOne) {
  if constexpr (std::endian::native == std::endian::little && kFileOrderWords<T>) {
    // The empty case is skipped so memcpy never receives an empty vector's data pointer.
    if (!v.empty()) std::memcpy(dst, v.data(), v.size() * sizeof(T));
  } else {
    for (const T& e : v) {
      storeOne(dst, e);
      dst += sizeof(T);
    }
  }
}

// Reads in.remaining() / sizeof(T) elements (the caller checked the length).
template <class T, class LoadOne>
std::vector<T> loadArray(ByteReader& in, LoadOne loadOne) {
  // Any remainder shorter than one element is left unread, which is why callers check remaining()
  // % size first. For example, 24 bytes of ShapeVertex give 2 elements.
  std::vector<T> v(in.remaining() / sizeof(T));
  if constexpr (std::endian::native == std::endian::little && kFileOrderWords<T>) {
    if (!v.empty()) std::memcpy(v.data(), in.rest().data(), v.size() * sizeof(T));
    // Skipping keeps the reader position the same as the element-wise path, so the caller's atEnd
    // check still holds.
    in.skip(v.size() * sizeof(T));
  } else {
    for (T& e : v) e = loadOne(in);
  }
  return v;
}

} // namespace

// ---- record helpers

bool isTexturedPolygonType(std::int32_t type) {
  // Type codes 5–7 and 21–25 count as textured; splitQuads uses this to decide which polygons keep
  // a UV descriptor.
  switch (type) {
  case 5:
  case 6:
  case 7:
  case 21:
  case 22:
  case 23:
  case 24:
  case 25:
    return true;
  default:
    return false;
  }
}

// The upper 16 bits of colour give the low part of the index, and bits 12–15 of colour become bits
// 16–19 of the index. For example, colour 0x00031ABC gives 3 + 0x1000 * 16 = 0x10003.
std::uint32_t uvIndexFromColour(std::uint32_t colour) {
  std::uint32_t index = colour >> 16;
  if (colour & 0xF000) index += (colour & 0xF000) * 16;
  return index;
}

// This is the inverse of uvIndexFromColour. It keeps the low 12 bits of colour and drops bits
// 12–15 unless the index needs them. For index 0x10003: 0x10003 << 16 wraps to 0x00030000, and
// (0x10003 >> 4) & 0xFFFF000 = 0x1000, giving low | 0x00031000, which reads back as 0x10003.
std::uint32_t colourWithUvIndex(std::uint32_t colour, std::uint32_t uvIndex) {
  const std::uint32_t low = colour & 0xFFF;
  if (uvIndex >= 0x10000) return low | (uvIndex << 16) | ((uvIndex >> 4) & 0xFFFF000);
  return low | (uvIndex << 16);
}

// Only the first vertexCount slots (at most 4) are compared, so stale data in unused slots never
// affects equality.
bool ShapePolygon::operator==(const ShapePolygon& o) const {
  if (type != o.type || normalIndex != o.normalIndex || flags != o.flags || colour != o.colour ||
      vertexCount != o.vertexCount)
    return false;
  for (int i = 0; i < vertexCount && i < 4; ++i)
    if (vertices[static_cast<std::size_t>(i)] != o.vertices[static_cast<std::size_t>(i)])
      return false;
  return true;
}

bool UvDescriptor::operator==(const UvDescriptor& o) const {
  if (count != o.count) return false;
  // As with polygons, only the used UV pairs take part in the comparison.
  for (int i = 0; i < count && i < 4; ++i)
    if (uv[static_cast<std::size_t>(i)] != o.uv[static_cast<std::size_t>(i)]) return false;
  return true;
}

// The counts are resynced from the vectors. An empty shape gets a zero box and radius. The radius
// is the distance from the origin to the farthest vertex, computed in double so that squaring
// 32-bit coordinates cannot overflow.
void ShapeData::computeBounds() {
  vertexCount = static_cast<std::int32_t>(vertices.size());
  polygonCount = static_cast<std::int32_t>(polygons.size());
  if (vertices.empty()) {
    maxX = maxY = maxZ = minX = minY = minZ = 0;
    radius = 0;
    return;
  }
  // The bounds start at the opposite extremes so the first vertex sets all six.
  maxX = maxY = maxZ = std::numeric_limits<std::int32_t>::min();
  minX = minY = minZ = std::numeric_limits<std::int32_t>::max();
  double r2 = 0;
  for (const auto& v : vertices) {
    maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y), maxZ = std::max(maxZ, v.z);
    minX = std::min(minX, v.x), minY = std::min(minY, v.y), minZ = std::min(minZ, v.z);
    r2 = std::max(r2, double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  }
  radius = static_cast<float>(std::sqrt(r2));
}

// The centre is the midpoint of the box fields as they currently stand; they are not recomputed
// here. The sum is done in 64 bits to avoid overflow, and division truncates toward zero: max 5,
// min -2 gives 3 / 2 = 1. centreRadius is the farthest vertex's distance from that centre, or 0
// with no vertices.
void ShapeData::computeCentre() {
  centreX = static_cast<std::int32_t>((std::int64_t{maxX} + minX) / 2);
  centreY = static_cast<std::int32_t>((std::int64_t{maxY} + minY) / 2);
  centreZ = static_cast<std::int32_t>((std::int64_t{maxZ} + minZ) / 2);
  double r2 = 0;
  for (const auto& v : vertices) {
    const double dx = double(v.x) - centreX, dy = double(v.y) - centreY, dz = double(v.z) - centreZ;
    r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
  }
  centreRadius = static_cast<float>(std::sqrt(r2));
}

// blankUvTail counts trailing count-0 descriptors that are kept only as a number. This turns them
// into real entries so that indexing works; for example, 5 descriptors with a tail of 3 become 8
// entries.
void ShapeData::expandBlankUvTail() {
  if (blankUvTail == 0) return;
  uvDescriptors.resize(uvDescriptors.size() + blankUvTail, UvDescriptor{0, {}});
  blankUvTail = 0;
}

// Rebuilds the polygon list so each quad becomes two triangles. Every output polygon gets its own
// copy of its normal (when the shape has polygon normals), and every textured one gets its own UV
// descriptor, renumbered in order. Descriptors of untextured polygons are dropped. The result runs
// parallel to the new polygons: -1 for a polygon left whole, or the index of the other half for a
// split pair.
std::vector<std::int32_t> splitQuads(ShapeData& data) {
  data.expandBlankUvTail();
  std::vector<ShapePolygon> polys;
  std::vector<ShapeNormal> normals;
  std::vector<UvDescriptor> uvs;
  std::vector<std::int32_t> partners;
  const bool haveNormals = !data.polygonNormals.empty();
  // A negative or out-of-range normal index yields a default normal instead of failing.
  auto normalOf = [&](const ShapePolygon& p) {
    const auto i = static_cast<std::size_t>(p.normalIndex);
    return p.normalIndex >= 0 && i < data.polygonNormals.size() ? data.polygonNormals[i]
                                                                : ShapeNormal{};
  };
  // An out-of-range UV index likewise yields an empty descriptor.
  auto uvOf = [&](const ShapePolygon& p) {
    const std::size_t i = p.uvIndex();
    return i < data.uvDescriptors.size() ? data.uvDescriptors[i] : UvDescriptor{};
  };
  // Normals and descriptors are appended once per output polygon, so every index becomes
  // one-to-one with its polygon.
  auto emit = [&](ShapePolygon p, const ShapeNormal& n, const UvDescriptor* uv) {
    if (haveNormals) {
      p.normalIndex = static_cast<std::int32_t>(normals.size());
      normals.push_back(n);
    }
    if (uv) {
      p.setUvIndex(static_cast<std::uint32_t>(uvs.size()));
      uvs.push_back(*uv);
    }
    polys.push_back(p);
    partners.push_back(-1);
  };
  for (const auto& p : data.polygons) {
    const bool textured = isTexturedPolygonType(p.type);
    const ShapeNormal n = normalOf(p);
    const UvDescriptor uv = uvOf(p);
    if (p.vertexCount != 4) {
      emit(p, n, textured ? &uv : nullptr);
      continue;
    }
    // A quad with vertices 10, 11, 12, 13 becomes (10, 11, 12) and (10, 12, 13), with the fourth
    // slot zeroed.
    ShapePolygon a = p, b = p;
    a.vertexCount = b.vertexCount = 3;
    a.vertices = {p.vertices[0], p.vertices[1], p.vertices[2], 0};
    b.vertices = {p.vertices[0], p.vertices[2], p.vertices[3], 0};
    // The UV pairs are split along the same diagonal as the vertices.
    UvDescriptor ua = uv, ub = uv;
    ua.count = ub.count = 3;
    ub.uv = {uv.uv[0], uv.uv[2], uv.uv[3], {0, 0}};
    ua.uv[3] = {0, 0};
    const auto first = static_cast<std::int32_t>(polys.size());
    emit(a, n, textured ? &ua : nullptr);
    emit(b, n, textured ? &ub : nullptr);
    // If four polygons were already emitted, the halves land at 4 and 5 and name each other as
    // partners.
    partners[static_cast<std::size_t>(first)] = first + 1;
    partners[static_cast<std::size_t>(first) + 1] = first;
  }
  data.polygons = std::move(polys);
  // Without polygon normals, the normal indices and the array are left as they were.
  if (haveNormals) data.polygonNormals = std::move(normals);
  data.uvDescriptors = std::move(uvs);
  // Only the polygon count changes; the vertices are not touched.
  data.polygonCount = static_cast<std::int32_t>(data.polygons.size());
  return partners;
}

// ---- ShapeArrayChunk

namespace {
// A parent that is a ShapeRecordOwner shares one ShapeData with all its array chunks. Otherwise
// the chunk falls back to its own private record (m_own).
ShapeData* ownerRecord(KifGroupChunk* parent) {
  auto* owner = dynamic_cast<ShapeRecordOwner*>(parent);
  return owner ? &owner->shapeData() : nullptr;
}
} // namespace

ShapeArrayChunk::ShapeArrayChunk(KifGroupChunk* parent, KifId id)
    : KifDataChunk(parent, id), m_record{ownerRecord(parent)} {
  if (!m_record) m_record = &m_own;
}

// ---- KORSHAPE

KorShapeChunk::KorShapeChunk(KifGroupChunk* parent) : KifGroupChunk(parent, kId) {}

// The header is created first so that setShapeData places the array chunks right after it. The
// shape starts marked changed so a selective save writes it.
KorShapeChunk::KorShapeChunk(KifGroupChunk* parent, const ShapeData& data)
    : KifGroupChunk(parent, kId), m_changed{true} {
  new ShpHead1Chunk(this);
  setShapeData(data);
}

// Objects still attached have their back-pointer cleared so they never refer to a destroyed shape.
KorShapeChunk::~KorShapeChunk() {
  for (KrObjectChunk* o : m_objects) o->m_shape = nullptr;
}

KifChunk* KorShapeChunk::create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* shape = new KorShapeChunk(parent);
  // Children are parsed from the payload, after the 8-byte header is skipped.
  shape->buildChildren(bytes.subspan(kChunkHeaderSize));
  return shape;
}

ShpHead1Chunk* KorShapeChunk::header() const {
  return findChildAs<ShpHead1Chunk>(ShpHead1Chunk::kId);
}

std::int32_t KorShapeChunk::shapeNumber() const {
  const ShpHead1Chunk* h = header();
  return h ? h->shapeNumber : -1;
}

// Removes every existing array chunk of the six listed types, copies the data, resyncs the counts
// and computes the centre from the data's own box. It then adds one chunk per non-empty array.
// SHPCENTR is added only if it is missing, and merge data is left alone.
void KorShapeChunk::setShapeData(const ShapeData& data) {
  static const KifId kArrays[] = {"SHPRAWVT", "SHPVNORM", "SHPPNORM",
                                  "SHPPOLYS", "SHPUVCRD", "SHPTEXFN"};
  for (const KifId& id : kArrays)
    for (KifChunk* c : findChildren(id)) delete c;
  m_data = data;
  m_data.vertexCount = static_cast<std::int32_t>(m_data.vertices.size());
  m_data.polygonCount = static_cast<std::int32_t>(m_data.polygons.size());
  m_data.computeCentre();

  KifChunk* head = header();
  // Each new chunk is inserted before the same sibling, so the chunks end up in the listed order
  // directly after the header, or at the front when there is no header.
  KifChunk* before = head ? head->nextSibling() : firstChild();
  auto place = [&](std::unique_ptr<KifChunk> c) { insertChildBefore(before, std::move(c)); };
  if (!m_data.vertices.empty()) place(std::make_unique<ShpRawVtChunk>(this));
  if (!m_data.vertexNormals.empty()) place(std::make_unique<ShpNormalsChunk>(this, "SHPVNORM"));
  if (!m_data.polygonNormals.empty()) place(std::make_unique<ShpNormalsChunk>(this, "SHPPNORM"));
  if (!m_data.polygons.empty()) place(std::make_unique<ShpPolysChunk>(this));
  if (m_data.uvDescriptorCount() != 0) place(std::make_unique<ShpUvCrdChunk>(this));
  if (!m_data.textureNames.empty()) place(std::make_unique<ShpTexFnChunk>(this));
  if (!findChild(ShpCentrChunk::kId)) place(std::make_unique<ShpCentrChunk>(this));
  m_changed = true;
}

// Does nothing if merge data already exists. Otherwise it splits quads in a copy, rebuilds the
// arrays through setShapeData and attaches the partner list. Each morph sub-shape that lacks merge
// data is split in place and given its own list.
void KorShapeChunk::addMergeData() {
  if (findChild(ShpMrgDtChunk::kId)) return;
  ShapeData data = m_data;
  auto partners = splitQuads(data);
  setShapeData(data);
  auto* merge = new ShpMrgDtChunk(this);
  merge->partners = std::move(partners);
  if (auto* morph = findChildAs<ShpMorphChunk>(ShpMorphChunk::kId)) {
    for (SubShapeChunk* sub : morph->subShapes()) {
      if (sub->findChild(ShpMrgDtChunk::kId)) continue;
      auto subPartners = splitQuads(sub->shapeData());
      auto* subMerge = new ShpMrgDtChunk(sub);
      subMerge->partners = std::move(subPartners);
      // Make sure the arrays the split changed are written.
      if (!sub->shapeData().polygonNormals.empty() && !sub->findChild("SHPPNORM"))
        new ShpNormalsChunk(sub, "SHPPNORM");
      if (sub->shapeData().uvDescriptorCount() != 0 && !sub->findChild(ShpUvCrdChunk::kId))
        new ShpUvCrdChunk(sub);
    }
  }
  m_changed = true;
}

// The same object is never listed twice, and removeObject drops every occurrence.
void KorShapeChunk::addObject(KrObjectChunk* object) {
  if (std::find(m_objects.begin(), m_objects.end(), object) == m_objects.end())
    m_objects.push_back(object);
}

void KorShapeChunk::removeObject(KrObjectChunk* object) {
  m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
}

// An unchanged shape is sized at zero bytes and skipped in a selective save.
std::uint64_t KorShapeChunk::computeSizeSelective() {
  if (!m_changed) return m_size = 0;
  return KifGroupChunk::computeSizeSelective();
}

void KorShapeChunk::fillBlockSelective(std::uint8_t* dst) {
  if (!m_changed) return;
  KifGroupChunk::fillBlockSelective(dst);
  // Clearing the flag after writing means the next selective save skips this shape until it
  // changes again.
  m_changed = false;
}

// ---- SHPHEAD1

bool ShpHead1Chunk::readPayload(ByteReader& in) {
  // The layout is flags, 16 reserved bytes, number, vertex count, polygon count, radius, six box
  // values (max then min per axis), save count, name count, then NUL-terminated names and zero
  // padding. Fields are assigned only after everything parses, so a failed read leaves the chunk
  // unchanged.
  const std::uint32_t f = in.u32le();
  std::array<std::uint8_t, 16> res{};
  in.read(res);
  const std::int32_t number = in.i32le();
  const std::int32_t vcount = in.i32le(), pcount = in.i32le();
  const float r = in.f32le();
  std::int32_t box[6];
  for (auto& b : box) b = in.i32le();
  const std::uint32_t saves = in.u32le();
  const std::uint32_t n = in.u32le();
  // Each name takes at least its terminator byte, so a count larger than the remaining bytes
  // cannot be valid; this check also bounds the allocation.
  if (!in.ok() || n > in.remaining()) return false;
  std::vector<std::string> list(n);
  for (auto& s : list)
    if (!readCString(in, s)) return false;
  in.skip(in.remaining()); // filler; its length is checked by the size comparison
  flags = f;
  reserved = res;
  shapeNumber = number;
  saveCount = saves;
  names = std::move(list);
  ShapeData& d = record();
  d.vertexCount = vcount;
  d.polygonCount = pcount;
  d.radius = r;
  d.maxX = box[0], d.minX = box[1], d.maxY = box[2], d.minY = box[3], d.maxZ = box[4],
  d.minZ = box[5];
  return true;
}

// The fixed fields take 68 bytes, each name adds its length plus 1, and the total is rounded up to
// a multiple of 4. For example, names "a" and "bc" give 68 + 2 + 3 = 73, which rounds to 76.
std::size_t ShpHead1Chunk::payloadSize() const {
  std::size_t n = 68;
  for (const auto& s : names) n += s.size() + 1;
  return (n + 3) & ~std::size_t{3};
}

// The counts, radius and box are written from the shared record, not from the values last read, so
// they follow any edits to the shape data.
void ShpHead1Chunk::writePayload(std::uint8_t* dst) const {
  const ShapeData& d = record();
  storeU32(dst, flags);
  std::memcpy(dst + 4, reserved.data(), 16);
  storeI32(dst + 20, shapeNumber);
  storeI32(dst + 24, d.vertexCount);
  storeI32(dst + 28, d.polygonCount);
  storeF32(dst + 32, d.radius);
  const std::int32_t box[6] = {d.maxX, d.minX, d.maxY, d.minY, d.maxZ, d.minZ};
  for (int i = 0; i < 6; ++i) storeI32(dst + 36 + 4 * i, box[i]);
  storeU32(dst + 60, saveCount);
  storeU32(dst + 64, static_cast<std::uint32_t>(names.size()));
  std::size_t at = 68;
  for (const auto& s : names) {
    std::memcpy(dst + at, s.data(), s.size());
    dst[at + s.size()] = 0;
    at += s.size() + 1;
  }
  std::memset(dst + at, 0, payloadSize() - at);
}

// An unassigned number (-1) gets the next number from the context. The name list is then rebuilt
// from the objects using this shape, and each object's header is stamped with this number. Raising
// highestShapeNumber keeps later allocations clear of numbers that were loaded.
void ShpHead1Chunk::prepareForSave() {
  KifContext& ctx = kifContext();
  if (shapeNumber == -1) shapeNumber = ++ctx.highestShapeNumber;
  if (auto* shape = dynamic_cast<KorShapeChunk*>(parent())) {
    names.clear();
    for (KrObjectChunk* o : shape->objects()) {
      if (ObjHead1Chunk* h = o->header()) {
        h->shapeNumber = shapeNumber;
        names.push_back(h->name);
      }
    }
  }
  ctx.highestShapeNumber = std::max(ctx.highestShapeNumber, shapeNumber);
  ++saveCount;
}

// ---- arrays

bool ShpRawVtChunk::readPayload(ByteReader& in) {
  // Each vertex is 12 bytes; any other length is rejected before loading.
  if (in.remaining() % 12 != 0) return false;
  record().vertices = loadArray<ShapeVertex>(in, [](ByteReader& r) {
    return ShapeVertex{r.i32le(), r.i32le(), r.i32le()};
  });
  record().vertexCount = static_cast<std::int32_t>(record().vertices.size());
  return true;
}

void ShpRawVtChunk::writePayload(std::uint8_t* dst) const {
  storeArray(dst, record().vertices, [](std::uint8_t* d, const ShapeVertex& p) {
    storeI32(d, p.x), storeI32(d + 4, p.y), storeI32(d + 8, p.z);
  });
}

// The chunk's identifier picks which of the record's two normal arrays it reads and writes.
std::vector<ShapeNormal>& ShpNormalsChunk::normals() {
  return identifier() == KifId("SHPVNORM") ? record().vertexNormals : record().polygonNormals;
}
const std::vector<ShapeNormal>& ShpNormalsChunk::normals() const {
  return identifier() == KifId("SHPVNORM") ? record().vertexNormals : record().polygonNormals;
}

bool ShpNormalsChunk::readPayload(ByteReader& in) {
  if (in.remaining() % 12 != 0) return false;
  normals() = loadArray<ShapeNormal>(in, [](ByteReader& r) {
    return ShapeNormal{r.f32le(), r.f32le(), r.f32le()};
  });
  return true;
}

void ShpNormalsChunk::writePayload(std::uint8_t* dst) const {
  storeArray(dst, normals(), [](std::uint8_t* d, const ShapeNormal& p) {
    storeF32(d, p.x), storeF32(d + 4, p.y), storeF32(d + 8, p.z);
  });
}

// Each 36-byte record holds type, normal index, flags, colour and five vertex slots ended by
// 0xFFFFFFFF. The vertex count is the number of slots before the first terminator; for example, 7,
// 8, 9, FFFFFFFF gives a triangle.
bool ShpPolysChunk::readPayload(ByteReader& in) {
  if (in.remaining() % 36 != 0) return false;
  std::vector<ShapePolygon> polys(in.remaining() / 36);
  for (auto& p : polys) {
    p.type = in.i32le();
    p.normalIndex = in.i32le();
    p.flags = in.u32le();
    p.colour = in.u32le();
    std::uint32_t idx[5];
    for (auto& i : idx) i = in.u32le();
    int n = 0;
    while (n < 5 && idx[n] != 0xFFFFFFFFu) ++n;
    if (n < 3 || n > 4) return false; // only triangles and quads have a typed form
    p.vertexCount = n;
    for (int i = 0; i < n; ++i)
      p.vertices[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(idx[i]);
  }
  // Reader errors are checked once after the loop, and the record is updated only on success.
  if (!in.ok()) return false;
  record().polygons = std::move(polys);
  record().polygonCount = static_cast<std::int32_t>(record().polygons.size());
  return true;
}

void ShpPolysChunk::writePayload(std::uint8_t* dst) const {
  // Each record is put together in words and stored whole.
  for (const auto& p : record().polygons) {
    std::uint32_t w[9] = {static_cast<std::uint32_t>(p.type),
                          static_cast<std::uint32_t>(p.normalIndex),
                          p.flags,
                          p.colour,
                          0xFFFFFFFFu,
                          0xFFFFFFFFu,
                          0xFFFFFFFFu,
                          0xFFFFFFFFu,
                          0xFFFFFFFFu};
    // At most four slots are filled, so the fifth slot is always the terminator.
    const int n = std::clamp(p.vertexCount, 0, 4);
    for (int i = 0; i < n; ++i)
      w[4 + i] = static_cast<std::uint32_t>(p.vertices[static_cast<std::size_t>(i)]);
    // On a little-endian host the word array already equals the file bytes.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(dst, w, sizeof w);
    } else {
      for (int i = 0; i < 9; ++i) storeU32(dst + 4 * i, w[i]);
    }
    dst += 36;
  }
}

// The layout is a descriptor count, then for each descriptor a pair count (0–4) followed by that
// many (u, v) float pairs. Every descriptor needs at least a 4-byte count, which bounds the count.
// Blank descriptors read in become ordinary entries, so the tail is reset.
bool ShpUvCrdChunk::readPayload(ByteReader& in) {
  const std::uint32_t count = in.u32le();
  if (!in.ok() || count > in.remaining() / 4) return false;
  std::vector<UvDescriptor> list(count);
  for (auto& d : list) {
    const std::uint32_t n = in.u32le();
    if (n > 4) return false;
    d.count = static_cast<std::int32_t>(n);
    for (std::uint32_t i = 0; i < n; ++i) d.uv[i] = {in.f32le(), in.f32le()};
    if (!in.ok()) return false;
  }
  record().uvDescriptors = std::move(list);
  record().blankUvTail = 0;
  return true;
}

// Each blank tail entry costs only its 4-byte count. For example, descriptors with 3 and 4 pairs
// plus a tail of 2 give 4 + 8 + 28 + 36 = 76.
std::size_t ShpUvCrdChunk::payloadSize() const {
  std::size_t n = 4 + 4 * record().blankUvTail;
  for (const auto& d : record().uvDescriptors)
    n += 4 + 8 * static_cast<std::size_t>(std::clamp(d.count, 0, 4));
  return n;
}

void ShpUvCrdChunk::writePayload(std::uint8_t* dst) const {
  storeU32(dst, static_cast<std::uint32_t>(record().uvDescriptorCount()));
  dst += 4;
  for (const auto& d : record().uvDescriptors) {
    const int n = std::clamp(d.count, 0, 4);
    storeU32(dst, static_cast<std::uint32_t>(n));
    dst += 4;
    for (int i = 0; i < n; ++i) {
      storeF32(dst, d.uv[static_cast<std::size_t>(i)][0]);
      storeF32(dst + 4, d.uv[static_cast<std::size_t>(i)][1]);
      dst += 8;
    }
  }
  std::memset(dst, 0, 4 * record().blankUvTail); // count 0 each
}

// The layout is a name count, NUL-terminated names, then padding to 4 bytes. Each name needs at
// least one byte, which bounds the count.
bool ShpTexFnChunk::readPayload(ByteReader& in) {
  const std::uint32_t count = in.u32le();
  if (!in.ok() || count > in.remaining()) return false;
  std::vector<std::string> names(count);
  for (auto& s : names)
    if (!readCString(in, s)) return false;
  in.skip(in.remaining());
  record().textureNames = std::move(names);
  return true;
}

// Sized like the header's name list: for example, names "x" and "yz" give 4 + 2 + 3 = 9, which
// rounds to 12.
std::size_t ShpTexFnChunk::payloadSize() const {
  std::size_t n = 4;
  for (const auto& s : record().textureNames) n += s.size() + 1;
  return (n + 3) & ~std::size_t{3};
}

void ShpTexFnChunk::writePayload(std::uint8_t* dst) const {
  storeU32(dst, static_cast<std::uint32_t>(record().textureNames.size()));
  std::size_t at = 4;
  for (const auto& s : record().textureNames) {
    std::memcpy(dst + at, s.data(), s.size());
    dst[at + s.size()] = 0;
    at += s.size() + 1;
  }
  std::memset(dst + at, 0, payloadSize() - at);
}

// The payload is exactly the three centre coordinates followed by the centre radius.
bool ShpCentrChunk::readPayload(ByteReader& in) {
  if (in.remaining() != 16) return false;
  ShapeData& d = record();
  d.centreX = in.i32le();
  d.centreY = in.i32le();
  d.centreZ = in.i32le();
  d.centreRadius = in.f32le();
  return true;
}

void ShpCentrChunk::writePayload(std::uint8_t* dst) const {
  const ShapeData& d = record();
  storeI32(dst, d.centreX), storeI32(dst + 4, d.centreY), storeI32(dst + 8, d.centreZ);
  // When the record is shared with an owner, the radius field gets the record's radius; otherwise
  // it gets centreRadius.
  storeF32(dst + 12, sharesRecord() ? d.radius : d.centreRadius);
}

bool ShpMrgDtChunk::readPayload(ByteReader& in) {
  if (in.remaining() % 4 != 0) return false;
  // One signed partner index is stored per polygon; -1 marks a polygon with no partner.
  partners = loadArray<std::int32_t>(in, [](ByteReader& r) { return r.i32le(); });
  return true;
}

void ShpMrgDtChunk::writePayload(std::uint8_t* dst) const {
  storeArray(dst, partners, [](std::uint8_t* d, std::int32_t p) { storeI32(d, p); });
}

// ---- SUBSHAPE, SHPMORPH, FRMMORPH

KifChunk* SubShapeChunk::create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* sub = new SubShapeChunk(parent);
  sub->buildChildren(bytes.subspan(kChunkHeaderSize));
  return sub;
}

std::int32_t SubShapeChunk::number() const {
  const auto* h = findChildAs<SubShpHdChunk>(SubShpHdChunk::kId);
  // Returns -1 when there is no SubShpHd child, which is the same value that marks an unnumbered
  // sub-shape.
  return h ? h->number : -1;
}

void SubShapeChunk::setNumber(std::int32_t number) {
  auto* h = findChildAs<SubShpHdChunk>(SubShpHdChunk::kId);
  // A missing header is created as the first child.
  if (!h)
    h = static_cast<SubShpHdChunk*>(
        insertChildBefore(firstChild(), std::make_unique<SubShpHdChunk>(this)));
  h->number = number;
}

bool SubShpHdChunk::readPayload(ByteReader& in) {
  // The 44-byte layout is flags, number, vertex count, polygon count, radius and six box values in
  // max/min order per axis.
  if (in.remaining() != 44) return false;
  flags = in.u32le();
  number = in.i32le();
  ShapeData& d = record();
  d.vertexCount = in.i32le();
  d.polygonCount = in.i32le();
  d.radius = in.f32le();
  d.maxX = in.i32le(), d.minX = in.i32le(), d.maxY = in.i32le(), d.minY = in.i32le();
  d.maxZ = in.i32le(), d.minZ = in.i32le();
  return in.ok();
}

void SubShpHdChunk::writePayload(std::uint8_t* dst) const {
  const ShapeData& d = record();
  // Written in the same order that readPayload reads.
  const std::int32_t w[] = {number, d.vertexCount, d.polygonCount};
  storeU32(dst, flags);
  for (int i = 0; i < 3; ++i) storeI32(dst + 4 + 4 * i, w[i]);
  storeF32(dst + 16, d.radius);
  const std::int32_t box[6] = {d.maxX, d.minX, d.maxY, d.minY, d.maxZ, d.minZ};
  for (int i = 0; i < 6; ++i) storeI32(dst + 20 + 4 * i, box[i]);
}

KifChunk* ShpMorphChunk::create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* morph = new ShpMorphChunk(parent);
  morph->buildChildren(bytes.subspan(kChunkHeaderSize));
  return morph;
}

// Collects only direct children that are sub-shapes, in sibling order.
std::vector<SubShapeChunk*> ShpMorphChunk::subShapes() const {
  std::vector<SubShapeChunk*> out;
  for (KifChunk* c = firstChild(); c; c = c->nextSibling())
    if (auto* s = dynamic_cast<SubShapeChunk*>(c)) out.push_back(s);
  return out;
}

// Unnumbered sub-shapes get numbers above the current highest, in sibling order, before the base
// class prepares the children. For example, numbers 0, -1, 3, -1 become 0, 4, 3, 5.
void ShpMorphChunk::prepareForSave() {
  const auto subs = subShapes();
  std::int32_t highest = -1;
  for (auto* s : subs) highest = std::max(highest, s->number());
  for (auto* s : subs)
    if (s->number() == -1) s->setNumber(++highest);
  KifGroupChunk::prepareForSave();
}

bool FrmMorphChunk::readPayload(ByteReader& in) {
  // The layout is flags, rate and frame count, then a 12-byte (start, end, value) triple per
  // frame; the count is bounded by the bytes left.
  const std::uint32_t f = in.u32le(), r = in.u32le(), count = in.u32le();
  if (!in.ok() || count > in.remaining() / 12) return false;
  std::vector<Frame> list(count);
  for (auto& fr : list) {
    fr.startNumber = in.i32le();
    fr.endNumber = in.i32le();
    fr.value = in.i32le();
  }
  flags = f, rate = r, frames = std::move(list);
  return in.ok();
}

void FrmMorphChunk::writePayload(std::uint8_t* dst) const {
  storeU32(dst, flags);
  storeU32(dst + 4, rate);
  storeU32(dst + 8, static_cast<std::uint32_t>(frames.size()));
  dst += 12;
  for (const auto& fr : frames) {
    storeI32(dst, fr.startNumber), storeI32(dst + 4, fr.endNumber), storeI32(dst + 8, fr.value);
    dst += 12;
  }
}

// Turns the stored sub-shape numbers into pointers to sibling sub-shapes. -1 or a number with no
// match gives null. This relies on the sub-shape headers already being loaded.
void FrmMorphChunk::afterLoad() {
  auto* morph = dynamic_cast<ShpMorphChunk*>(parent());
  if (!morph) return;
  const auto subs = morph->subShapes();
  auto find = [&](std::int32_t number) -> SubShapeChunk* {
    if (number == -1) return nullptr;
    for (auto* s : subs)
      if (s->number() == number) return s;
    return nullptr;
  };
  for (auto& fr : frames) {
    fr.start = find(fr.startNumber);
    fr.end = find(fr.endNumber);
  }
}

// Turns pointers back into numbers read from the sub-shape headers at this moment. A null pointer,
// or one no longer among the morph's children, keeps the previous number.
void FrmMorphChunk::prepareForSave() {
  auto* morph = dynamic_cast<ShpMorphChunk*>(parent());
  const auto subs = morph ? morph->subShapes() : std::vector<SubShapeChunk*>{};
  // A frame's sub-shape counts only while it is still one of this morph's children
  // (pointers are compared, never followed, until found there).
  auto numberOf = [&](SubShapeChunk* s, std::int32_t fallback) {
    if (!s) return fallback;
    for (auto* sub : subs)
      if (sub == s) return sub->number();
    return fallback;
  };
  for (auto& fr : frames) {
    fr.startNumber = numberOf(fr.start, fr.startNumber);
    fr.endNumber = numberOf(fr.end, fr.endNumber);
  }
}

// ---- animation data, split info, words + text

bool AnimDataChunk::readPayload(ByteReader& in) {
  // The fixed words come first, then a NUL-terminated name; anything after the name is filler.
  for (auto& v : values) v = in.u32le();
  std::string n;
  if (!in.ok() || !readCString(in, n)) return false;
  in.skip(in.remaining());
  name = std::move(n);
  return true;
}

void AnimDataChunk::writePayload(std::uint8_t* dst) const {
  const std::size_t size = payloadSize();
  // The payload is zeroed first so the name's terminator and the padding come out as zeros; the
  // name starts at offset 20.
  std::memset(dst, 0, size);
  for (std::size_t i = 0; i < 5; ++i) storeU32(dst + 4 * i, values[i]);
  std::memcpy(dst + 20, name.data(), name.size());
}

bool ShpPcInfChunk::readPayload(ByteReader& in) {
  // The layout is the vertex count before the split, an entry count, and a 12-byte (polygon,
  // vertex before, new vertex) triple per entry.
  const std::uint32_t before = in.u32le(), count = in.u32le();
  if (!in.ok() || count > in.remaining() / 12) return false;
  std::vector<Entry> list(count);
  for (auto& e : list) e = {in.u32le(), in.u32le(), in.u32le()};
  vertexCountBefore = before;
  entries = std::move(list);
  return in.ok();
}

void ShpPcInfChunk::writePayload(std::uint8_t* dst) const {
  storeU32(dst, vertexCountBefore);
  storeU32(dst + 4, static_cast<std::uint32_t>(entries.size()));
  dst += 8;
  for (const auto& e : entries) {
    storeU32(dst, e.polygon), storeU32(dst + 4, e.vertexBefore), storeU32(dst + 8, e.newVertex);
    dst += 12;
  }
}

// The number of fixed words is set here, and readPayload reads exactly that many. counted adds a
// count-prefixed word list, and hasText adds a NUL-terminated text field.
KifWordsTextChunk::KifWordsTextChunk(KifGroupChunk* parent, KifId id, std::size_t fixedWords,
                                     bool counted, bool hasText)
    : KifDataChunk(parent, id), fixed(fixedWords, 0), m_counted{counted}, m_hasText{hasText} {}

bool KifWordsTextChunk::readPayload(ByteReader& in) {
  std::vector<std::uint32_t> f(fixed.size());
  for (auto& w : f) w = in.u32le();
  std::vector<std::uint32_t> list;
  if (m_counted) {
    const std::uint32_t n = in.u32le();
    if (!in.ok() || n > in.remaining() / 4) return false;
    list.resize(n);
    for (auto& w : list) w = in.u32le();
  }
  std::string t;
  if (m_hasText) {
    if (!readCString(in, t)) return false;
    in.skip(in.remaining());
  }
  if (!in.ok()) return false;
  // Fields are assigned only after the whole payload parses, so a failed read leaves the chunk
  // unchanged.
  fixed = std::move(f), values = std::move(list), text = std::move(t);
  return true;
}

// The size follows the same three optional parts, in the same order, as writePayload.
std::size_t KifWordsTextChunk::payloadSize() const {
  return 4 * fixed.size() + (m_counted ? 4 + 4 * values.size() : 0) +
         (m_hasText ? textFieldSize(text.size()) : 0);
}

void KifWordsTextChunk::writePayload(std::uint8_t* dst) const {
  for (auto w : fixed) storeU32(dst, w), dst += 4;
  if (m_counted) {
    storeU32(dst, static_cast<std::uint32_t>(values.size()));
    dst += 4;
    for (auto w : values) storeU32(dst, w), dst += 4;
  }
  if (m_hasText) {
    const std::size_t n = textFieldSize(text.size());
    // The text field is zeroed before the copy so its terminator and padding are zeros.
    std::memset(dst, 0, n);
    std::memcpy(dst, text.data(), text.size());
  }
}

} // namespace kif
