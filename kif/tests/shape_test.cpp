/*
 * Tests that build shape chunks from ShapeData records, or parse them from file images, and
 * compare the children written byte for byte against words assembled with the test helpers. They
 * cover the standard child order of a KORSHAPE group, polygon terminators and filler, and the zero
 * padding of text chunks. They also cover packing a UV descriptor index into a polygon's colour
 * word, a counted tail of blank UV descriptors, splitting quads for merge data, and hierarchy
 * nodes bound to objects by name.
 */
#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/object.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "kif_test_util.h"

#include <gtest/gtest.h>

using namespace kif;
using namespace kiftest;

namespace {
// Bytes of the first child of `id` inside a document image.
Bytes childBytes(KifGroupChunk& g, KifId id) {
  // findChild may return null; an absent child then yields empty bytes, so the comparison fails
  // instead of dereferencing null.
  KifChunk* c = g.findChild(id);
  return c ? c->makeBlock() : Bytes{};
}
} // namespace

TEST(Shape, BuiltFromARecordHasTheStandardChildrenAndLayout) {
  KifDocument doc;
  ShapeData d;
  d.vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 2}};
  d.polygons = {ShapePolygon{24, 0, 5, 0, 4, {0, 1, 2, 3}},
                ShapePolygon{3, 0, 0, 0x123456, 3, {0, 1, 2, 0}}};
  // Index 1 lands in the colour word as 1 << 16, as the expected SHPPOLYS words below show, while
  // the colour 0 stays in the low bits.
  d.polygons[0].setUvIndex(1);
  d.uvDescriptors = {UvDescriptor{3, {}}, UvDescriptor{4, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}};
  d.textureNames = {"wall"};
  d.computeBounds();
  auto* shape = new KorShapeChunk(&doc, d);
  std::vector<std::string> order;
  for (KifChunk* c = shape->firstChild(); c; c = c->nextSibling())
    order.push_back(c->identifier().text());
  EXPECT_EQ(order, (std::vector<std::string>{"SHPHEAD1", "SHPRAWVT", "SHPPOLYS", "SHPUVCRD",
                                             "SHPTEXFN", "SHPCENTR"}));
  EXPECT_EQ(shape->header()->shapeNumber, -1);
  // A quad's fifth slot and a triangle's fourth and fifth are 0xFFFFFFFF.
  EXPECT_EQ(childBytes(*shape, "SHPPOLYS"),
            chunk("SHPPOLYS", cat({words({24, 0, 5, 1u << 16, 0, 1, 2, 3, -1u}),
                                   words({3, 0, 0, 0x123456, 0, 1, 2, -1u, -1u})})));
  // One 4-character name: 4 + 5 bytes rounded up to 12 of payload, 24 in all.
  EXPECT_EQ(childBytes(*shape, "SHPTEXFN"),
            chunk("SHPTEXFN", cat({words({1}), {'w', 'a', 'l', 'l', 0, 0, 0, 0}})));
  EXPECT_EQ(childBytes(*shape, "SHPTEXFN").size(), 24u);
  // Centre from the box, f32 from the header's radius.
  EXPECT_EQ(shape->shapeData().centreX, 5);
  // The vertices span z 0..2 and x 0..10, so the centre is x 5, z 1.
  EXPECT_EQ(shape->shapeData().centreZ, 1);
  // 28 bytes is the 12-byte chunk header plus 16 bytes of payload.
  EXPECT_EQ(childBytes(*shape, "SHPCENTR").size(), 28u);
  EXPECT_TRUE(fillsEveryByte(doc));

  // Without UVs and texture names there are no SHPUVCRD and SHPTEXFN children.
  ShapeData plain = d;
  plain.uvDescriptors.clear();
  plain.textureNames.clear();
  // Replacing the record rebuilds the children, so the two optional chunks disappear with their
  // empty lists.
  shape->setShapeData(plain);
  EXPECT_FALSE(shape->findChild("SHPUVCRD"));
  EXPECT_FALSE(shape->findChild("SHPTEXFN"));
  // The rebuild adds no sibling after the shape itself.
  EXPECT_EQ(shape->nextSibling(), nullptr);
}

TEST(Shape, PolygonFillerAndExtraIndicesAreReadByTheirTerminator) {
  // Filler after the terminator is ignored; a polygon of five indices has no typed
  // form and keeps the whole chunk unchanged.
  const Bytes tri = words({3, 0, 0, 0, 0, 1, 2, -1u, 0x12345678});
  // Nine words again, but the slot after index 2 holds 3 and the last holds 4 instead of
  // terminators, so the polygon has five corners.
  const Bytes five = words({3, 0, 0, 0, 0, 1, 2, 3, 4});
  KifDocument doc(plainFile({group("KORSHAPE", {chunk("SHPPOLYS", tri)}),
                             group("KORSHAPE", {chunk("SHPPOLYS", five)})}),
                  "p");
  ASSERT_EQ(doc.errorCode(), 0);
  auto shapes = doc.shapes();
  ASSERT_EQ(shapes.size(), 2u);
  ASSERT_EQ(shapes[0]->shapeData().polygons.size(), 1u);
  EXPECT_EQ(shapes[0]->shapeData().polygons[0].vertexCount, 3);
  // The filler word 0x12345678 comes back as the 0xFFFFFFFF terminator once the chunk is written
  // from the typed polygons.
  EXPECT_EQ(childBytes(*shapes[0], "SHPPOLYS"),
            chunk("SHPPOLYS", words({3, 0, 0, 0, 0, 1, 2, -1u, -1u})));
  EXPECT_TRUE(shapes[1]->findChild("SHPPOLYS")->isOpaque());
  EXPECT_EQ(doc.warnings().size(), 1u);
}

TEST(Shape, TextChunksPadByTheTextRule) {
  struct Case {
    const char* text;
    std::size_t payload;
  };
  // Payload is the text plus its terminating zero, rounded up to four bytes: "" 1 -> 4, "abcd" 5
  // -> 8, "abcdefgh" 9 -> 12.
  const Case cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcde", 8}, {"abcdefgh", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KifTextChunk t(nullptr, "KIFFNAME", c.text);
    const Bytes b = t.makeBlock();
    ASSERT_EQ(b.size(), 12 + c.payload);
    // Every byte after the text, terminator included, must be zero.
    for (std::size_t i = 12 + std::strlen(c.text); i < b.size(); ++i) EXPECT_EQ(b[i], 0);
  }
}

TEST(Shape, UvIndexUsesBitsTwelveToFifteenAbove65535) {
  // Values on both sides of the 16-bit boundary, up to 0xFFFFF, the widest index tried.
  const std::uint32_t cases[] = {0, 1, 0xFFFF, 0x10000, 0x12345, 0xFFFFF};
  for (std::uint32_t idx : cases) {
    const std::uint32_t word = colourWithUvIndex(0xABC, idx);
    EXPECT_EQ(word & 0xFFF, 0xABCu);
    EXPECT_EQ(uvIndexFromColour(word), idx) << idx;
  }
}

TEST(Shape, BlankUvTailWritesAsTheDescriptorsItStandsFor) {
  // The same list held whole and as a counted tail of count-0 descriptors: same chunk
  // bytes; a tail alone still makes the SHPUVCRD chunk.
  const UvDescriptor blank{0, {}};
  const UvDescriptor used{3, {{{1, 2}, {3, 4}, {5, 6}, {0, 0}}}};
  struct Case {
    std::vector<UvDescriptor> held;
    std::size_t tail;
  };
  // Three splits: one used then two blank, three blank with none held, and a held blank and used
  // followed by one blank.
  for (const Case& c : {Case{{used}, 2}, Case{{}, 3}, Case{{blank, used}, 1}}) {
    ShapeData whole, counted;
    for (ShapeData* d : {&whole, &counted}) {
      d->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      // The polygon count matches the full descriptor list, held plus tail, in both records.
      d->polygons.assign(c.held.size() + c.tail, ShapePolygon{3, 0, 0, 0, 3, {0, 1, 2, 0}});
    }
    whole.uvDescriptors = c.held;
    whole.uvDescriptors.resize(c.held.size() + c.tail, blank);
    counted.uvDescriptors = c.held;
    counted.blankUvTail = c.tail;
    KifDocument doc;
    auto* a = new KorShapeChunk(&doc, whole);
    auto* b = new KorShapeChunk(&doc, counted);
    // With c.held empty, the tail of 3 alone makes this chunk exist.
    const Bytes bytes = childBytes(*b, "SHPUVCRD");
    ASSERT_FALSE(bytes.empty()) << c.tail;
    EXPECT_EQ(bytes, childBytes(*a, "SHPUVCRD")) << c.tail;
    EXPECT_TRUE(fillsEveryByte(*b));
    // Splitting quads works on the whole list, as if it had been held.
    b->shapeData().expandBlankUvTail();
    EXPECT_EQ(b->shapeData().uvDescriptors, whole.uvDescriptors);
    EXPECT_EQ(childBytes(*b, "SHPUVCRD"), bytes);
  }
}

TEST(Shape, MergeDataSplitsQuadsIntoPartnerTriangles) {
  KifDocument doc;
  ShapeData d;
  d.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  d.polygons = {ShapePolygon{24, 0, 0, 0, 4, {0, 1, 2, 3}}};
  d.polygonNormals = {{0, 0, 1}};
  d.uvDescriptors = {UvDescriptor{4, {{{0, 0}, {8, 0}, {8, 8}, {0, 8}}}}};
  auto* shape = new KorShapeChunk(&doc, d);
  // Splits the single quad 0,1,2,3 into two triangles and records which polygon each is paired
  // with.
  shape->addMergeData();
  const ShapeData& s = shape->shapeData();
  ASSERT_EQ(s.polygons.size(), 2u);
  // The second triangle takes corners 2 and 3 in its second and third slots.
  EXPECT_EQ(s.polygons[1].vertices[1], 2);
  EXPECT_EQ(s.polygons[1].vertices[2], 3);
  EXPECT_EQ(s.polygonNormals.size(), 2u);
  ASSERT_EQ(s.uvDescriptors.size(), 2u);
  // Its new descriptor, index 1, copies the quad's coordinates at those corners: (8, 8) for corner
  // 2.
  EXPECT_EQ(s.uvDescriptors[1].uv[1], (std::array<float, 2>{8, 8}));
  EXPECT_EQ(s.polygons[1].uvIndex(), 1u);
  auto* merge = shape->findChildAs<ShpMrgDtChunk>("SHPMRGDT");
  ASSERT_TRUE(merge);
  // Each triangle names the other: polygon 0 partners 1, polygon 1 partners 0.
  EXPECT_EQ(merge->partners, (std::vector<std::int32_t>{1, 0}));
}

TEST(Hierarchy, NodesBindToObjectsAndSequencesAreFoundByType) {
  // The node is named "man" and binds to "body". It holds one animation sequence and one child
  // node naming "none", which no object carries.
  const Bytes node = group(
      "OBJCHIER",
      {chunk("OBHIERNM", {'m', 'a', 'n', 0}),
       chunk("OBJHIERD", cat({words({0}), {'b', 'o', 'd', 'y', 0, 0, 0, 0}})),
       group("OBANSEQS",
             {group("OBANSEQC",
                    {chunk("OBASEQHD", cat({words({0x10000, 4, 2, 0}), Bytes(4, 0)})),
                     chunk("OBASEQFR", words({0, 0, 0, 0x3F800000, 1, 2, 3, -1u, -1u, 0, 0}))})}),
       group("OBJCHIER",
             {chunk("OBJHIERD", cat({words({0}), {'n', 'o', 'n', 'e', 0, 0, 0, 0}}))})});
  // An object header whose name "body" follows fifteen words; the node binds to it by that name.
  const Bytes obj = group(
      "KROBJECT", {chunk("OBJHEAD1", cat({words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1u}),
                                          {'b', 'o', 'd', 'y', 0, 0, 0, 0}}))});
  const Bytes file = plainFile({obj, node});
  KifDocument doc(file, "h");
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  EXPECT_TRUE(doc.warnings().empty());
  ObjcHierChunk* root = findHierarchy(doc, "man");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->nodeData()->boundObject(), doc.findObject("body"));
  ASSERT_EQ(root->childNodes().size(), 1u);
  EXPECT_EQ(root->childNodes()[0]->nodeData()->boundObject(), nullptr); // unbound, kept
  // The sequence header's words 4 and 2 match this lookup; sub-type 3 has no sequence.
  KifGroupChunk* seq = root->findSequence(4, 2);
  ASSERT_TRUE(seq);
  EXPECT_FALSE(root->findSequence(4, 3));
  // Eleven words of frame data plus the 12-byte header.
  EXPECT_EQ(seq->findChild("OBASEQFR")->makeBlock().size(), 56u);
  EXPECT_EQ(sequenceFlags(*seq), 0u);
  // Loading and writing back leaves the image unchanged, unbound child included.
  EXPECT_EQ(doc.makeBlock(), file);
  setSequenceFlags(*seq, kSeqLoops);
  EXPECT_EQ(sequenceFlags(*seq), kSeqLoops);
}
