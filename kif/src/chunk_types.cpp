// chunk_types.cpp: the table of standard chunk types, by identifier and parent.
//
// Each row: identifier, parent identifier ("" = any parent), factory. Groups read
// their children through the registry; typed data chunks read their fields and fall
// back to opaque when the bytes do not have the layout; "raw" types keep their bytes.
#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/object.h"
#include "kif/registry.h"
#include "kif/shape.h"

namespace kif {

namespace {

// Each factory receives the chunk's whole bytes starting at its header, so the first bytes are the
// identifier.
KifId idOf(std::span<const std::uint8_t> bytes) {
  return KifId::fromBytes(bytes.data());
}

// Factory for a plain group, used for containers such as ANIMSEQU and ANIMFRAM that other rows
// name as parents. The constructor links the group into parent, then its children are read from
// the bytes after the 12-byte header. The result of buildChildren is not checked, so a group with
// a corrupt payload is still returned, holding the children read before the error.
KifChunk* group(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* g = new KifGroupChunk(parent, idOf(bytes));
  g->buildChildren(bytes.subspan(kChunkHeaderSize));
  return g;
}
// Each data factory builds an empty chunk of its type under parent. It returns whatever
// finishDataChunk gives back when passed that chunk, the parent and the whole chunk bytes.
KifChunk* raw(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new KifRawChunk(parent, idOf(bytes)), parent, bytes);
}
// Used for name and note chunks such as SHPFNAME, OBJNOTES and SOUNDDIR. Reading goes through
// KifTextChunk, which needs a zero terminator in the payload and ignores anything after it.
KifChunk* text(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new KifTextChunk(parent, idOf(bytes)), parent, bytes);
}
// N becomes the chunk's fixed word count. FRAGLOCN's words<7> accepts only a 28-byte payload,
// HIERBBOX's words<6> only 24 bytes, and PNOTINBB's words<0> any multiple of 4.
template <std::size_t N> // N u32 words; 0: any whole number of words
KifChunk* words(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new KifWordsChunk(parent, idOf(bytes), N), parent, bytes);
}
// The three template arguments go to KifWordsTextChunk in this order. Because they are template
// parameters, each combination used in the table, such as <3, false, true> for SHPEXTFN, is a
// separate function that a Row can hold as its factory.
template <std::size_t Fixed, bool Counted, bool Text>
KifChunk* wordsText(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new KifWordsTextChunk(parent, idOf(bytes), Fixed, Counted, Text), parent,
                         bytes);
}
// Shared by the SHPVNORM and SHPPNORM rows, whichever parent they appear under.
KifChunk* normals(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new ShpNormalsChunk(parent, idOf(bytes)), parent, bytes);
}
// Shared by ANISEQDT under ANIMSEQU and ANIFRADT under ANIMFRAM.
KifChunk* animData(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  return finishDataChunk(new AnimDataChunk(parent, idOf(bytes)), parent, bytes);
}
template <class T>
KifChunk* groupOf(KifGroupChunk* parent, std::span<const std::uint8_t> bytes) {
  auto* g = new T(parent);
  g->buildChildren(bytes.subspan(kChunkHeaderSize));
  return g;
}

// One registration. The two identifiers are built from the table's string literals, and the
// factory turns a chunk's bytes into a chunk linked under the given parent. The same identifier
// may appear in several rows, one per parent.
struct Row {
  KifId identifier;
  KifId parent;
  KifFactory factory;
};

// clang-format off
const Row kStandardTypes[] = {
  // Shapes
  {"KORSHAPE", "",         KorShapeChunk::create},
  {"SHPHEAD1", "KORSHAPE", dataFactory<ShpHead1Chunk>},
  {"SHPRAWVT", "KORSHAPE", dataFactory<ShpRawVtChunk>},
  {"SHPRAWVT", "SUBSHAPE", dataFactory<ShpRawVtChunk>},
  {"SHPRAWVT", "ANIMFRAM", dataFactory<ShpRawVtChunk>},
  {"SHPVNORM", "KORSHAPE", normals},
  {"SHPVNORM", "SUBSHAPE", normals},
  {"SHPPNORM", "KORSHAPE", normals},
  {"SHPPNORM", "SUBSHAPE", normals},
  {"SHPPNORM", "ANIMFRAM", normals},
  {"SHPPOLYS", "KORSHAPE", dataFactory<ShpPolysChunk>},
  {"SHPPOLYS", "SUBSHAPE", dataFactory<ShpPolysChunk>},
  {"SHPPOLYS", "CONSHAPE", dataFactory<ShpPolysChunk>},
  {"SHPUVCRD", "KORSHAPE", dataFactory<ShpUvCrdChunk>},
  {"SHPUVCRD", "SUBSHAPE", dataFactory<ShpUvCrdChunk>},
  {"SHPUVCRD", "CONSHAPE", dataFactory<ShpUvCrdChunk>},
  {"SHPTEXFN", "KORSHAPE", dataFactory<ShpTexFnChunk>},
  {"SHPTEXFN", "SUBSHAPE", dataFactory<ShpTexFnChunk>},
  {"SHPCENTR", "",         dataFactory<ShpCentrChunk>},
  {"SHPMRGDT", "KORSHAPE", dataFactory<ShpMrgDtChunk>},
  {"SHPMRGDT", "SUBSHAPE", dataFactory<ShpMrgDtChunk>},
  {"SUBSHAPE", "",         SubShapeChunk::create},
  {"SUBSHPHD", "SUBSHAPE", dataFactory<SubShpHdChunk>},
  {"SHPMORPH", "KORSHAPE", ShpMorphChunk::create},
  {"SHPMORPH", "SUBSHAPE", ShpMorphChunk::create},
  {"FRMMORPH", "SHPMORPH", dataFactory<FrmMorphChunk>},
  {"ANIMSEQU", "",         group},
  {"ANIMFRAM", "ANIMSEQU", group},
  {"ANISEQDT", "ANIMSEQU", animData},
  {"ANIFRADT", "ANIMFRAM", animData},
  {"SHPPCINF", "",         dataFactory<ShpPcInfChunk>},
  {"SHPEXTFL", "",         group},
  {"SHPEXTFN", "SHPEXTFL", wordsText<3, false, true>},
  {"EXTOBJNM", "SHPEXTFL", wordsText<1, false, true>},
  {"SHPFNAME", "",         text},
  {"SHPFRAGS", "",         group},
  {"FRAGDATA", "",         words<4>},
  {"FRAGLOCN", "",         words<7>},
  {"SHPFRGTP", "",         raw},
  {"ANSHCEN2", "",         words<5>},
  {"CONSTYPE", "",         words<1>},
  {"PNOTINBB", "",         words<0>},
  {"ASALTTEX", "",         group},
  {"SHPVTINT", "",         raw},
  {"SHPPRPRO", "",         raw},
  {"TEXTANIM", "",         raw},
  {"SHPBONHD", "",         raw},
  {"SHPBONIN", "",         raw},
  {"SHPBONE",  "",         group},
  {"SHPBONDT", "",         raw},
  {"SHPBONAL", "",         raw},
  {"BONALNAM", "",         raw},
  {"BMPNAMES", "",         dataFactory<BmpNamesChunk>},
  {"BMPLSTST", "",         raw},
  {"BMNAMVER", "",         raw},
  {"BMNAMEXT", "",         raw},
  {"SHBMPNAM", "",         raw},
  {"MATCHIMG", "",         raw},
  {"BMPMD5ID", "",         raw},
  // Hierarchies and animation
  {"OBJCHIER", "",         ObjcHierChunk::create},
  {"OBHIERNM", "",         text},
  {"OBJHIERD", "",         dataFactory<ObjHierDChunk>},
  {"OBANSEQS", "",         group},
  {"OBANSEQC", "",         group},
  {"OBASEQHD", "",         dataFactory<ObASeqHdChunk>},
  {"OBASEQFR", "",         dataFactory<ObASeqFrChunk>},
  {"OBASEQTM", "",         words<1>},
  {"OBASEQSP", "",         words<3>},
  {"OBASEQFL", "",         words<1>},
  {"PLACHIER", "",         group},
  {"PLACHIDT", "",         raw},
  {"PLHISEQU", "",         raw},
  {"OBANALLS", "",         raw},
  {"HIERBBOX", "",         words<6>},
  {"HIDEGDIS", "",         wordsText<0, true, false>},
  {"HSETCOLL", "",         raw},
  {"OBHALTSH", "",         raw},
  // Environment, objects and game data
  {"KIFVERIN", "",         words<1>},
  {"KIFFNAME", "",         text},
  {"KORENVDT", "",         group},
  {"ENDTHEAD", "",         raw},
  {"KORENUMS", "",         group},
  {"ENUMHEAD", "",         raw},
  {"BMPENUMS", "",         raw},
  {"ENVPALET", "",         raw},
  {"PRSETPAL", "",         raw},
  {"SETPALST", "",         raw},
  {"CLRLOOKP", "",         raw},
  {"ENVTXLIT", "",         raw},
  {"TLTCONFG", "",         raw},
  {"GAMEMODE", "",         group},
  {"GMODHEAD", "",         raw},
  {"KIFCHILD", "",         raw},
  {"ENVSDSCL", "",         raw},
  {"ENVACOUS", "",         raw},
  {"SOUNDDIR", "",         text},
  {"RANTEXID", "",         raw},
  {"SPECLOBJ", "",         group},
  {"FRAGTYPE", "",         group},
  {"FRGTYPDC", "",         raw},
  {"FRGTYPSC", "",         raw},
  {"FRGSOUND", "",         raw},
  {"RSPRITES", "",         group},
  {"ASPRHEAD", "",         raw},
  {"LIGHTSET", "",         group},
  {"LTSETHDR", "",         raw},
  {"STDLIGHT", "",         raw},
  {"AMBIENCE", "",         words<1>},
  {"LITSCALE", "",         raw},
  {"PLOBJLIT", "",         raw},
  {"KROBJECT", "",         KrObjectChunk::create},
  {"OBJHEAD1", "",         dataFactory<ObjHead1Chunk>},
  {"OBJNOTES", "",         text},
  {"OBINTDT",  "",         group},
  {"MODULEDT", "",         group},
  {"VMDARRAY", "",         raw},
  {"ADJMDLEP", "",         raw},
  {"MODFLAGS", "",         raw},
  {"MODZONE",  "",         raw},
  {"MODACOUS", "",         raw},
  {"OBJTRAK2", "",         raw},
  {"TRAKSOUN", "",         raw},
  {"ALTLOCAT", "",         raw},
  {"OBJPRJDT", "",         group},
  {"MAPBLOCK", "",         raw},
  {"STRATEGY", "",         raw},
  {"DSKPATH2", "",         raw},
  {"DSKSTRAT", "",         raw},
  {"DSKEXSTR", "",         raw},
  {"DSKGENER", "",         raw},
  {"DSKGENEX", "",         group},
  {"DSKGENNM", "",         raw},
  {"GENEXSET", "",         raw},
  {"GLOGENDC", "",         raw},
  {"DSKCABLE", "",         raw},
  {"DSKENVIR", "",         raw},
  {"DSKDECAL", "",         raw},
  {"PARGENER", "",         group},
  {"PARGENDA", "",         raw},
  {"X4GENDAT", "",         raw},
  {"INDSOUND", "",         raw},
  {"SOUNDOB2", "",         raw},
  {"SOUNDEXD", "",         group},
  {"SOUNDNAM", "",         raw},
  {"SPRIHEAD", "",         group},
  {"SPRITEPC", "",         group},
  {"SPRITESA", "",         group},
  {"SPRITEPS", "",         group},
  {"SPRACTIO", "",         raw},
  {"SPRISIZE", "",         raw},
  {"SPRITVER", "",         raw},
  {"SPRBMPSC", "",         raw},
  {"SPRBMPCE", "",         raw},
  {"SPREXTEN", "",         raw},
  {"VIOBJECT", "",         group},
  {"VOBJPROP", "",         raw},
  {"DUMMYOBJ", "",         group},
  {"DUMOBJDT", "",         raw},
  {"DUMOBJTX", "",         raw},
  {"CAMORIGN", "",         raw},
  {"WAYPOINT", "",         raw},
  {"AIMODMAS", "",         raw},
  {"AIMODSLA", "",         raw},
};
// clang-format on

} // namespace

// Makes one registerChunkType call per row, in table order. An identifier listed under several
// parents, such as SHPRAWVT under KORSHAPE, SUBSHAPE and ANIMFRAM, is therefore registered once
// per parent, each time with its own factory. How a row with an empty parent is matched against
// rows that name a parent is left to the registry.
void registerStandardChunkTypes(KifChunkRegistry& registry) {
  for (const Row& row : kStandardTypes)
    registry.registerChunkType(row.identifier, row.parent, row.factory);
}

} // namespace kif
