// object.cpp: KROBJECT, OBJHEAD1, BMPNAMES and the 64-bit object identifier.
#include "kif/object.h"

#include "kif/document.h"
#include "kif/md5.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

namespace kif {

using platform::ByteReader;

// ---- OBJHEAD1

bool ObjHead1Chunk::readPayload(ByteReader& in) {
  // Parsing goes into a temporary, so a failed read leaves this header unchanged. The offsets
  // match writePayload: flags 0, reserved 4, position 20, orientation 32, index 48, value52 at 52,
  // shape number 56 and the name from 60.
  ObjHead1Chunk tmp(nullptr);
  tmp.flags = in.u32le();
  in.read(tmp.reserved);
  for (auto& p : tmp.position) p = in.i32le();
  for (auto& q : tmp.orientation) q = in.f32le();
  tmp.index = in.i32le();
  tmp.value52 = in.u32le();
  tmp.shapeNumber = in.i32le();
  if (!in.ok() || !readCString(in, tmp.name)) return false;
  // Whatever follows the name's terminator is consumed and dropped. The padding is later rebuilt
  // from payloadSize rather than kept.
  in.skip(in.remaining());
  flags = tmp.flags, reserved = tmp.reserved, position = tmp.position;
  orientation = tmp.orientation, index = tmp.index, value52 = tmp.value52;
  shapeNumber = tmp.shapeNumber, name = std::move(tmp.name);
  return true;
}

// Zeroing first supplies the name's terminator and filler, since only the name's own bytes are
// copied.
void ObjHead1Chunk::writePayload(std::uint8_t* dst) const {
  std::memset(dst, 0, payloadSize());
  storeU32(dst, flags);
  std::memcpy(dst + 4, reserved.data(), 16);
  for (int i = 0; i < 3; ++i) storeI32(dst + 20 + 4 * i, position[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 4; ++i) storeF32(dst + 32 + 4 * i, orientation[static_cast<std::size_t>(i)]);
  storeI32(dst + 48, index);
  storeU32(dst + 52, value52);
  storeI32(dst + 56, shapeNumber);
  std::memcpy(dst + 60, name.data(), name.size());
}

// ---- KROBJECT

KrObjectChunk::KrObjectChunk(KifGroupChunk* parent) : KifGroupChunk(parent, kId) {}

// Registration comes before setRecord so that m_index already holds the table slot, which
// setRecord then writes into the header's index.
KrObjectChunk::KrObjectChunk(KifGroupChunk* parent, const ObjectRecord& record)
    : KifGroupChunk(parent, kId) {
  auto* h = new ObjHead1Chunk(this);
  h->flags = record.switchOn ? kObjectSwitchFlag : 0;
  registerWithDocument();
  setRecord(record);
}

// The object unlinks itself from its shape and from the document's object table, so neither keeps
// a pointer to it once it is destroyed.
KrObjectChunk::~KrObjectChunk() {
  if (m_shape) m_shape->removeObject(this);
  if (m_document) m_document->removeObject(this);
}

KifChunk* KrObjectChunk::create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* object = new KrObjectChunk(parent);
  object->buildChildren(bytes.subspan(kChunkHeaderSize));
  // A loaded object takes the first free slot, as a new one does, not the index its
  // header holds: the slots follow file order, and the next save writes each object's
  // slot back into its header. Nothing this library reads refers to an object by that
  // index (shapes link by shape number, identifiers hash the name), so a file whose
  // indices have gaps or repeats loads whole and is saved renumbered; a hostile index
  // cannot make the table large.
  object->registerWithDocument();
  return object;
}

// Nothing happens when the object is outside any document or is already registered with this one.
// Moving to another document frees the old slot first. Since addObject reuses the first null slot,
// a table of [A, null, C] gives the new object index 1.
void KrObjectChunk::registerWithDocument() {
  KifDocument* doc = document();
  if (!doc || doc == m_document) return;
  if (m_document) m_document->removeObject(this);
  m_document = doc;
  m_index = doc->addObject(this);
}

ObjHead1Chunk* KrObjectChunk::header() const {
  return findChildAs<ObjHead1Chunk>(ObjHead1Chunk::kId);
}

// A header-less object reports an empty name, so findObject("") can match it.
std::string KrObjectChunk::name() const {
  const ObjHead1Chunk* h = header();
  return h ? h->name : std::string();
}

// A missing header is inserted as the first child. The name is cut at its first NUL, so "ab\0c"
// becomes "ab". Only the switch bit of flags changes. The index is written only once the object is
// registered, and the object is marked changed for selective saves.
void KrObjectChunk::setRecord(const ObjectRecord& record) {
  ObjHead1Chunk* h = header();
  if (!h)
    h = static_cast<ObjHead1Chunk*>(
        insertChildBefore(firstChild(), std::make_unique<ObjHead1Chunk>(this)));
  h->name = record.name.substr(0, record.name.find('\0'));
  h->position = record.position;
  h->orientation = record.orientation;
  h->flags = record.switchOn ? (h->flags | kObjectSwitchFlag) : (h->flags & ~kObjectSwitchFlag);
  if (m_index >= 0) h->index = m_index;
  m_changed = true;
}

// The two names are concatenated without a separator, so ("ab", "c") and ("a", "bc") give the same
// identifier. Digest bytes 0 to 6 fill the identifier from the lowest byte up.
std::uint64_t objectIdentifier(std::string_view kifFileName, std::string_view objectName) {
  std::string text;
  text.reserve(kifFileName.size() + objectName.size());
  text.append(kifFileName).append(objectName);
  const Md5Digest d = md5(text);
  std::uint64_t id = 0;
  for (int i = 0; i < 7; ++i)
    id |= static_cast<std::uint64_t>(d[static_cast<std::size_t>(i)]) << (8 * i);
  return id; // the eighth byte is left zero
}

// The result is 0 when the object has no document, or when the document lacks a KORENVDT group
// holding a KIFFNAME text. A present but empty KIFFNAME is still hashed.
std::uint64_t KrObjectChunk::identifier64() {
  KifDocument* doc = document();
  if (!doc) return 0;
  const KifChunk* env = doc->findChild("KORENVDT");
  const auto* envGroup = dynamic_cast<const KifGroupChunk*>(env);
  if (!envGroup || !envGroup->findChildAs<KifTextChunk>("KIFFNAME")) return 0;
  return objectIdentifier(doc->kifFileNameText(), name());
}

// Re-attaching the same shape is a no-op and does not set the changed flag. Passing null detaches
// the object from its shape.
void KrObjectChunk::attachShape(KorShapeChunk* shape) {
  if (m_shape == shape) return;
  if (m_shape) m_shape->removeObject(this);
  m_shape = shape;
  if (m_shape) m_shape->addObject(this);
  m_changed = true;
}

// An existing OBINTDT group is returned untouched. Only a newly made one gets an OBJNOTES text
// with the default note.
KifGroupChunk* KrObjectChunk::createInternalData() {
  if (auto* existing = findChildAs<KifGroupChunk>("OBINTDT")) return existing;
  auto* data = new KifGroupChunk(this, "OBINTDT");
  new KifTextChunk(data, "OBJNOTES", "Enter notes here");
  return data;
}

// An unchanged object records and reports size 0, so a selective save gives it no space.
std::uint64_t KrObjectChunk::computeSizeSelective() {
  if (!m_changed) return m_size = 0;
  return KifGroupChunk::computeSizeSelective();
}

// The flag is cleared only after writing, so the next selective save skips this object until
// setRecord or attachShape marks it again.
void KrObjectChunk::fillBlockSelective(std::uint8_t* dst) {
  if (!m_changed) return;
  KifGroupChunk::fillBlockSelective(dst);
  m_changed = false;
}

// The current table slot and the linked shape's number are written into the header before the
// children are prepared. This way the saved header carries the links that afterLoad matches by
// shape number.
void KrObjectChunk::prepareForSave() {
  if (ObjHead1Chunk* h = header()) {
    if (m_index >= 0) h->index = m_index;
    if (m_shape) h->shapeNumber = m_shape->shapeNumber();
  }
  KifGroupChunk::prepareForSave();
}

// ---- BMPNAMES

bool BmpNamesChunk::readPayload(ByteReader& in) {
  // The low 16 bits are the entry count and the high 16 bits are kept in countHighBits for writing
  // back. The minimum entry size is 20 fixed bytes plus a 4-byte text field, so a count of 100
  // with 1000 bytes left is rejected because 1000 / 24 = 41.
  const std::uint32_t word = in.u32le();
  const std::uint32_t n = word & 0xFFFF;
  if (!in.ok() || n > in.remaining() / 24) return false; // an entry takes at least 24 bytes
  std::vector<Entry> list(n);
  for (auto& e : list) {
    e.flags = in.u32le();
    e.imageNumber = in.u32le();
    e.packed = in.u32le();
    e.value = in.u32le();
    e.imageSize = in.u32le();
    const std::size_t before = in.position();
    if (!in.ok() || !readCString(in, e.name)) return false;
    // Text rule: name, terminator and filler take L + 4 - (L mod 4) bytes.
    const std::size_t used = in.position() - before;
    if (!in.skip(textFieldSize(e.name.size()) - used)) return false;
  }
  // The entries are replaced only after every entry has parsed.
  entries = std::move(list);
  countHighBits = word & 0xFFFF0000u;
  return true;
}

// Two entries named "a" and "abcd" take 4 + (20 + 4) + (20 + 8) = 56 bytes.
std::size_t BmpNamesChunk::payloadSize() const {
  std::size_t n = 4;
  for (const auto& e : entries) n += 20 + textFieldSize(e.name.size());
  return n;
}

void BmpNamesChunk::writePayload(std::uint8_t* dst) const {
  std::memset(dst, 0, payloadSize());
  storeU32(dst, countHighBits | static_cast<std::uint32_t>(entries.size()));
  dst += 4;
  for (const auto& e : entries) {
    storeU32(dst, e.flags), storeU32(dst + 4, e.imageNumber), storeU32(dst + 8, e.packed);
    storeU32(dst + 12, e.value), storeU32(dst + 16, e.imageSize);
    std::memcpy(dst + 20, e.name.data(), e.name.size());
    dst += 20 + textFieldSize(e.name.size());
  }
}

// The result is 0 for an empty list, so the first added image gets number 1.
std::uint32_t BmpNamesChunk::highestImageNumber() const {
  std::uint32_t highest = 0;
  for (const auto& e : entries) highest = std::max(highest, e.imageNumber);
  return highest;
}

// Numbers left free by removed entries are never reused. Width goes in the low 16 bits and height
// in the high 16 bits, so 640×480 gives 0x01E00280.
std::uint32_t BmpNamesChunk::addImage(const std::string& name, std::uint16_t width,
                                      std::uint16_t height) {
  Entry e;
  e.imageNumber = highestImageNumber() + 1;
  e.imageSize = width | static_cast<std::uint32_t>(height) << 16;
  e.name = name.substr(0, name.find('\0'));
  entries.push_back(e);
  return e.imageNumber;
}

// Only BMNAMVER siblings in the parent that are raw chunks of at least four bytes count. Their
// first four bytes are read as a little-endian value and the largest wins. The result is 0 when
// there is no parent or no such chunk.
std::uint32_t BmpNamesChunk::currentVersion() const {
  std::uint32_t version = 0;
  if (!parent()) return 0;
  for (KifChunk* c : parent()->findChildren("BMNAMVER")) {
    if (auto* raw = dynamic_cast<KifRawChunk*>(c); raw && raw->bytes().size() >= 4) {
      const auto& b = raw->bytes();
      version = std::max(version, static_cast<std::uint32_t>(b[0]) |
                                      static_cast<std::uint32_t>(b[1]) << 8 |
                                      static_cast<std::uint32_t>(b[2]) << 16 |
                                      static_cast<std::uint32_t>(b[3]) << 24);
    }
  }
  return version;
}

} // namespace kif
