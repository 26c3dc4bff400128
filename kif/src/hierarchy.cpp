// hierarchy.cpp: hierarchy nodes, sequences and key frames.
#include "kif/hierarchy.h"

#include "kif/document.h"
#include "kif/object.h"
#include "kif/registry.h"
#include "platform/bytes.h"

#include <bit>
#include <cstring>

namespace kif {

KifChunk* ObjcHierChunk::create(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* node = new ObjcHierChunk(parent);
  node->buildChildren(bytes.subspan(kChunkHeaderSize));
  return node;
}

std::optional<std::string> ObjcHierChunk::hierarchyName() const {
  if (const auto* t = findChildAs<KifTextChunk>("OBHIERNM")) return t->text();
  return std::nullopt;
}

ObjHierDChunk* ObjcHierChunk::nodeData() const {
  return findChildAs<ObjHierDChunk>(ObjHierDChunk::kId);
}

std::vector<ObjcHierChunk*> ObjcHierChunk::childNodes() const {
  std::vector<ObjcHierChunk*> out;
  for (KifChunk* c = firstChild(); c; c = c->nextSibling())
    if (auto* n = dynamic_cast<ObjcHierChunk*>(c)) out.push_back(n);
  return out;
}

KifGroupChunk* ObjcHierChunk::sequences() const {
  return findChildAs<KifGroupChunk>("OBANSEQS");
}

// Only direct children of the OBANSEQS group count, and only those that are groups with the
// identifier OBANSEQC. A sequence matches when its ObASeqHdChunk carries both the wanted type and
// the wanted subtype. The first match in sibling order is returned. Sequences without a header
// chunk are skipped, and the result is null when there is no OBANSEQS group.
KifGroupChunk* ObjcHierChunk::findSequence(std::uint32_t type, std::uint32_t subType) const {
  const KifGroupChunk* seqs = sequences();
  if (!seqs) return nullptr;
  for (KifChunk* c = seqs->firstChild(); c; c = c->nextSibling()) {
    auto* seq = dynamic_cast<KifGroupChunk*>(c);
    if (!seq || seq->identifier() != KifId("OBANSEQC")) continue;
    const auto* hd = seq->findChildAs<ObASeqHdChunk>(ObASeqHdChunk::kId);
    if (hd && hd->sequenceType() == type && hd->subSequenceType() == subType) return seq;
  }
  return nullptr;
}

// Only the document's top-level children are searched, not nodes nested inside other nodes. A node
// without an OBHIERNM child never matches, even when the name asked for is empty.
ObjcHierChunk* findHierarchy(const KifGroupChunk& document, std::string_view name) {
  for (KifChunk* c = document.firstChild(); c; c = c->nextSibling())
    if (auto* node = dynamic_cast<ObjcHierChunk*>(c))
      if (auto n = node->hierarchyName(); n && *n == name) return node;
  return nullptr;
}

// The node's text is taken as an object name. KifDocument::findObject returns the first object in
// table order whose header name equals it, so with duplicate names the lowest slot wins. The
// result is null when the chunk is not inside a document.
KrObjectChunk* ObjHierDChunk::boundObject() {
  KifDocument* doc = document();
  return doc ? doc->findObject(text) : nullptr;
}

// The fields are read into locals and assigned only after the checks pass, so a failed read leaves
// this frame unchanged. The count check runs before allocation: n = 1000 with 40 bytes left gives
// 1000 > 10 and is rejected.
bool ObASeqFrChunk::readPayload(platform::ByteReader& in) {
  std::array<float, 4> q{};
  for (auto& v : q) v = in.f32le();
  std::array<std::int32_t, 3> p{};
  for (auto& v : p) v = in.i32le();
  const std::int32_t w28 = in.i32le(), w32 = in.i32le();
  const std::uint32_t w36 = in.u32le(), n = in.u32le();
  if (!in.ok() || n > in.remaining() / 4) return false;
  std::vector<std::uint32_t> list(n);
  for (auto& v : list) v = in.u32le();
  orientation = q, position = p, word28 = w28, word32 = w32, word36 = w36;
  values = std::move(list);
  return in.ok();
}

// The header takes the first kChunkHeaderSize bytes and the payload follows straight after it.
void ObASeqFrChunk::fillBlock(std::uint8_t* dst) {
  fillHeader(dst);
  writePayload(dst + kChunkHeaderSize);
}

// Payload offsets are orientation 0, position 16, the three words at 28, 32 and 36, the count at
// 40 and the values from 44, so three values make 44 + 12 = 56 bytes.
void ObASeqFrChunk::writePayload(std::uint8_t* dst) const {
  if constexpr (std::endian::native == std::endian::little) {
    // The fields as they lie in memory are the file's little-endian bytes.
    std::memcpy(dst, orientation.data(), 16);
    std::memcpy(dst + 16, position.data(), 12);
    std::memcpy(dst + 28, &word28, 4);
    std::memcpy(dst + 32, &word32, 4);
    std::memcpy(dst + 36, &word36, 4);
    const auto n = static_cast<std::uint32_t>(values.size());
    std::memcpy(dst + 40, &n, 4);
    if (n != 0) std::memcpy(dst + 44, values.data(), 4 * std::size_t{n});
    return;
  }
  // On big-endian hosts each field is stored byte by byte as little-endian, at the same offsets as
  // in the memcpy path.
  for (int i = 0; i < 4; ++i) storeF32(dst + 4 * i, orientation[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 3; ++i) storeI32(dst + 16 + 4 * i, position[static_cast<std::size_t>(i)]);
  storeI32(dst + 28, word28);
  storeI32(dst + 32, word32);
  storeU32(dst + 36, word36);
  storeU32(dst + 40, static_cast<std::uint32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) storeU32(dst + 44 + 4 * i, values[i]);
}

// Only word 0 of the first OBASEQFL child is read, so a missing flags chunk and a flags value of
// zero look the same.
std::uint32_t sequenceFlags(const KifGroupChunk& sequence) {
  const auto* fl = sequence.findChildAs<KifWordsChunk>("OBASEQFL");
  return fl ? fl->word(0) : 0;
}

// A one-word OBASEQFL is created when none exists. Only word 0 is overwritten, and any further
// words are kept.
void setSequenceFlags(KifGroupChunk& sequence, std::uint32_t flags) {
  auto* fl = sequence.findChildAs<KifWordsChunk>("OBASEQFL");
  if (!fl) fl = new KifWordsChunk(&sequence, "OBASEQFL", 1);
  fl->words()[0] = flags;
}

} // namespace kif
