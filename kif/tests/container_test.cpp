#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/object.h"
#include "kif/packer.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "kif_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace kif;
using namespace kiftest;

namespace {

// A header for shape number `number` with no names.
Bytes shapeHeader(std::int32_t number, std::uint32_t vertices = 0) {
  Bytes p = words(
      {0, 0, 0, 0, 0, static_cast<std::uint32_t>(number), vertices, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return chunk("SHPHEAD1", p);
}

Bytes image(KifDocument& doc) {
  return doc.makeBlock();
}

} // namespace

TEST(Registry, HoldsEveryStandardEntryAndHashesIntoItsBucket) {
  EXPECT_EQ(KifChunkRegistry::instance().entryCount(), 163u);
  // s = "KORS" + "HAPE" as u32 values; h = s, then (h >> k) ^ s for k = 7, 6, 5, 4.
  const std::uint32_t s = 0x53524F4Bu + 0x45504148u;
  std::uint32_t h = s;
  for (unsigned k : {7u, 6u, 5u, 4u}) h = (h >> k) ^ s;
  EXPECT_EQ(KifChunkRegistry::bucketOf("KORSHAPE"), h & 63);
  EXPECT_TRUE(KifChunkRegistry::instance().find("SHPRAWVT", "ANIMFRAM"));
  EXPECT_FALSE(KifChunkRegistry::instance().find("SHPRAWVT", "KORINFF2"));
  EXPECT_TRUE(KifChunkRegistry::instance().find("SHPBONE", "KORINFF2"));
  EXPECT_FALSE(KifChunkRegistry::instance().find("SHPBONEX", "KORINFF2")); // 8 bytes compared
}

TEST(Load, RejectsDamagedContainersWithTheChunkAndOffset) {
  const Bytes good = plainFile(
      {chunk("KIFVERIN", words({0})), group("KORENVDT", {chunk("KIFFNAME", {'a', 0, 0, 0})})});
  struct Case {
    const char* name;
    Bytes file;
    int code;
    const char* message;
  };
  Bytes oneShort = good;
  oneShort[8] -= 1; // size field one byte smaller than the file
  Bytes wrongId = good;
  wrongId[0] = 'X';
  Bytes tinyChild = plainFile({chunk("KIFVERIN", words({0})), chunk("ABCDEFGH", {})});
  tinyChild[12 + 16 + 8] = 11; // second child's size below 12
  Bytes pastParent = good;
  pastParent[12 + 16 + 12 + 8] += 4; // KIFFNAME claims 4 bytes more than KORENVDT holds
  const Case cases[] = {
      {"size one byte short", oneShort, -2, "differs from the file length"},
      {"wrong identifier", wrongId, -2, "not KORINFF2"},
      {"empty file", {}, -1, "too short"},
      {"child size below 12", tinyChild, -2,
       "chunk ABCDEFGH at offset 28: size field 11 is below 12"},
      {"child past its parent", pastParent, -2,
       "chunk KIFFNAME at offset 40: size 20 runs past the end of its parent KORENVDT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KifDocument doc(c.file, "t.kif");
    EXPECT_EQ(doc.errorCode(), c.code);
    EXPECT_NE(doc.errorMessage().find(c.message), std::string::npos) << doc.errorMessage();
  }
  KifDocument missing(std::filesystem::path("/nonexistent/dir/x.kif"));
  EXPECT_EQ(missing.errorCode(), -1);
  EXPECT_EQ(missing.firstChild(), nullptr);
}

TEST(Load, KeepsUnknownAndMisplacedChunksOpaqueByteForByte) {
  const Bytes odd = {1, 2, 3, 4, 5, 6, 7};
  const Bytes file = plainFile({
      chunk("ZZUNKNWN", odd),             // unknown at the top
      chunk("SHPPOLYS", Bytes(36, 0xAB)), // registered, but not under the document
      chunk("SHPBONE", {}),               // 7-character group identifier
      group("KORSHAPE",
            {shapeHeader(7), chunk("ZZINSHAP", odd), group("SHPMORPH", {chunk("ZZDEEPER", odd)})}),
      group("KROBJECT",
            {group("OBINTDT", {chunk("ZZNOTES1", odd), chunk("OBJNOTES", {'h', 'i', 0, 0})})}),
      group("CONSHAPE", {chunk("SHPPOLYS", Bytes(36, 0xFF))}),
  });
  KifDocument doc(file, "t.kif");
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  EXPECT_TRUE(doc.warnings().empty());
  EXPECT_TRUE(doc.findChild("ZZUNKNWN")->isOpaque());
  EXPECT_TRUE(doc.findChild("SHPPOLYS")->isOpaque());
  EXPECT_TRUE(doc.findChild("CONSHAPE")->isOpaque());
  EXPECT_FALSE(doc.findChild("SHPBONE")->isOpaque());
  EXPECT_EQ(doc.findChild("SHPBONEX"), nullptr);
  EXPECT_EQ(image(doc), file);
}

TEST(Load, MalformedTypedChunkIsKeptWithAWarning) {
  const Bytes file =
      plainFile({group("KORSHAPE", {shapeHeader(1), chunk("SHPRAWVT", Bytes(13, 9))})});
  KifDocument doc(file, "t.kif");
  EXPECT_EQ(doc.errorCode(), 0);
  ASSERT_EQ(doc.warnings().size(), 1u);
  EXPECT_NE(doc.warnings()[0].find("SHPRAWVT at offset"), std::string::npos);
  EXPECT_EQ(image(doc), file);
}

TEST(Load, TruncationSweepNeverCrashesAndAlwaysFails) {
  KifDocument src;
  src.createEnvironment("sweep");
  ShapeData d;
  d.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  d.polygons = {ShapePolygon{3, 0, 0, 0xFF00FF, 3, {0, 1, 2, 0}}};
  d.computeBounds();
  auto* shape = new KorShapeChunk(&src, d);
  auto* obj = new KrObjectChunk(&src, ObjectRecord{"thing", {1, 2, 3}, {0, 0, 0, 1}, true});
  obj->attachShape(shape);
  const Bytes plain = src.buildPlainImage();
  const Bytes packed = *KifPacker::pack(plain);
  std::set<std::size_t> boundaries; // cuts between top-level chunks leave a valid file
  std::size_t at = 12;
  for (KifChunk* c = src.firstChild(); c; c = c->nextSibling())
    boundaries.insert(at += c->cachedSize());
  for (std::size_t len = 0; len < plain.size(); ++len) {
    // A fresh buffer per length so that the sanitizer sees any read past its end; the
    // top size field is fixed up so the chunk walk itself meets the cut.
    Bytes cut(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(len));
    if (len >= 12)
      for (int i = 0; i < 4; ++i)
        cut[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
    KifDocument doc(cut, "cut.kif");
    if (len > 12) {
      EXPECT_EQ(doc.errorCode(), boundaries.count(len) ? 0 : -2) << len;
    }
  }
  for (std::size_t len = 0; len < packed.size(); ++len) {
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(len));
    KifDocument doc(cut, "cut.kif");
    EXPECT_NE(doc.errorCode(), 0) << len;
  }
}

// One valid payload per typed identifier; raw and group types get generic content.
Bytes payloadFor(const KifId& id) {
  static const std::map<std::string, Bytes> typed = {
      {"SHPHEAD1", cat({words({1, 2, 3, 4, 5, 9, 3, 1, 0x3F800000, 1, -1u, 2, -2u, 3, -3u, 4, 1}),
                        {'o', 'b', 0, 0}})},
      {"SHPRAWVT", words({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"SHPVNORM", words({0x3F800000, 0, 0})},
      {"SHPPNORM", words({0, 0x3F800000, 0})},
      {"SHPPOLYS", cat({words({24, 0, 0, 0x10005, 0, 1, 2, -1u, -1u}),
                        words({3, 0, 0, 0xFF, 0, 1, 2, 3, -1u})})},
      {"SHPUVCRD", words({2, 3, 1, 2, 3, 4, 5, 6, 4, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"SHPTEXFN", cat({words({2}), {'a', 'b', 0, 'c', 'd', 'e', 0, 0}})},
      {"SHPCENTR", words({1, 2, 3, 0x3F800000})},
      {"SHPMRGDT", words({-1u})},
      {"SUBSHPHD", words({0, 1, 0, 0, 0x3F800000, 1, -1u, 2, -2u, 3, -3u})},
      {"FRMMORPH", words({0, 0x10000, 1, 1, -1u, 5})},
      {"ANISEQDT", cat({words({1, 2, 3, 4, 5}), {'w', 'a', 'l', 'k', 0, 0, 0, 0}})},
      {"ANIFRADT", cat({words({0, 2, 3, 4, 5}), {0, 0, 0, 0}})},
      {"SHPPCINF", words({3, 1, 0, 1, 3})},
      {"SHPEXTFN", cat({words({1, 2, 3}), {'f', '.', 'k', 'i', 'f', 0, 0, 0}})},
      {"EXTOBJNM", cat({words({1}), {'o', 'b', 'j', 0}})},
      {"FRAGDATA", words({1, 2, 3, 4})},
      {"FRAGLOCN", words({1, 2, 3, 4, 5, 6, 7})},
      {"ANSHCEN2", words({1, 2, 3, 4, 5})},
      {"CONSTYPE", words({7})},
      {"PNOTINBB", words({1, 2, 3})},
      {"BMPNAMES",
       cat({words({1, 0x100, 5, 7, 8, 64 | 32 << 16}), {'x', '.', 'k', 'i', 'g', 0, 0, 0}})},
      {"OBJHIERD", cat({words({1, 9}), {'o', 'b', 0, 0}})},
      {"OBASEQHD", cat({words({0x10000, 1, 2, 0}), {0, 0, 0, 0}})},
      {"OBASEQFR", words({0, 0, 0, 0x3F800000, 1, 2, 3, -1u, -1u, 0, 1, 42})},
      {"OBASEQTM", words({30})},
      {"OBASEQSP", words({1, 2, 3})},
      {"OBASEQFL", words({5})},
      {"HIERBBOX", words({1, 2, 3, 4, 5, 6})},
      {"HIDEGDIS", words({2, 1, 2})},
      {"KIFVERIN", words({3})},
      {"AMBIENCE", words({0x808080})},
      {"OBJHEAD1",
       cat({words({0x100, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0x3F800000, 0, 7, 9}), {'o', 'b', 0, 0}})},
  };
  const std::string name = id.text();
  if (auto it = typed.find(name); it != typed.end()) return it->second;
  // Text types and everything else: a text is a valid raw payload too.
  return {'t', 'x', 't', 0};
}

TEST(RoundTrip, DocumentWithEveryRegisteredIdentifierComesBackUnchanged) {
  // Each entry under a parent it is registered for: the document for "any", otherwise a
  // chain of groups that leads to that parent.
  const std::map<std::string, std::vector<const char*>> chains = {
      {"KORSHAPE", {"KORSHAPE"}},
      {"SUBSHAPE", {"SUBSHAPE"}},
      {"ANIMFRAM", {"ANIMSEQU", "ANIMFRAM"}},
      {"ANIMSEQU", {"ANIMSEQU"}},
      {"SHPMORPH", {"KORSHAPE", "SHPMORPH"}},
      {"SHPEXTFL", {"SHPEXTFL"}},
      {"CONSHAPE", {"CONSHAPE"}},
  };
  Bytes body;
  std::size_t typedCount = 0;
  for (const auto& e : KifChunkRegistry::instance().entries()) {
    auto wrap = [&](Bytes own) {
      if (!e.parent.empty()) {
        const auto& chain = chains.at(e.parent.text());
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) own = chunk(*it, own);
      }
      return own;
    };
    Bytes own = wrap(chunk(e.identifier.text().c_str(), payloadFor(e.identifier)));
    // Group types: an empty group is their valid form.
    KifDocument probe(plainFile({own}), "probe");
    if (probe.errorCode() != 0 || !probe.warnings().empty())
      own = wrap(chunk(e.identifier.text().c_str(), {}));
    body = cat({body, own});
    ++typedCount;
  }
  EXPECT_EQ(typedCount, 163u);
  const Bytes file = chunk("KORINFF2", body);
  KifDocument doc(file, "every.kif");
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  for (const auto& w : doc.warnings()) ADD_FAILURE() << w;
  // Every registered chunk under its registered parent is typed, not opaque (CONSHAPE
  // itself is unregistered, so its children are not read).
  std::function<void(KifGroupChunk*)> walk = [&](KifGroupChunk* g) {
    for (KifChunk* c = g->firstChild(); c; c = c->nextSibling()) {
      if (c->identifier() == KifId("CONSHAPE")) continue;
      EXPECT_FALSE(c->isOpaque()) << c->identifier().text() << " under " << g->identifier().text();
      if (auto* sub = dynamic_cast<KifGroupChunk*>(c)) walk(sub);
    }
  };
  walk(&doc);
  EXPECT_EQ(image(doc), file);
  EXPECT_TRUE(fillsEveryByte(doc));

  // Through a packed save and load.
  const auto dir =
      std::filesystem::path(std::getenv("DSK_TEST_TMP") ? std::getenv("DSK_TEST_TMP") : "/tmp");
  std::filesystem::create_directories(dir);
  const auto path = dir / "every.kif";
  ASSERT_TRUE(doc.save(path));
  const Bytes saved = image(doc);
  KifDocument back(path);
  ASSERT_EQ(back.errorCode(), 0) << back.errorMessage();
  EXPECT_EQ(image(back), saved);
}

// Key frames are carved from slabs of the thread that makes them. A slab must outlive
// that thread while its frames live, and frames may be deleted on any thread, in any
// order; the tree must write the same bytes whichever thread made its frames.
TEST(PooledKeyFrames, OutliveTheirThreadAndAreFreedAnywhere) {
  constexpr int kFrames = 3000; // several 64 KiB slabs
  auto makeFrames = [](KifGroupChunk& seq) {
    for (int i = 0; i < kFrames; ++i) {
      auto* fr = new ObASeqFrChunk(&seq);
      fr->position = {i, -i, 2 * i};
      fr->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
      if (i % 7 == 0) fr->values = {static_cast<std::uint32_t>(i)};
    }
  };
  KifDocument onMain, onWorker;
  auto* mainSeq = new KifGroupChunk(&onMain, "OBANSEQC");
  auto* workerSeq = new KifGroupChunk(&onWorker, "OBANSEQC");
  makeFrames(*mainSeq);
  std::thread([&] { makeFrames(*workerSeq); }).join(); // the maker is gone
  EXPECT_EQ(workerSeq->childCount(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ(onWorker.buildPlainImage(), onMain.buildPlainImage());

  // Every other frame deleted here, the rest on another thread, then new frames made
  // beside the survivors: nothing is freed twice or reused while alive (the sanitizer
  // builds check that).
  std::vector<std::unique_ptr<KifChunk>> odd;
  int n = 0;
  for (KifChunk* c = workerSeq->firstChild(); c;) {
    KifChunk* next = c->nextSibling();
    if (n++ % 2) odd.push_back(workerSeq->detachChild(c));
    c = next;
  }
  std::thread([&] { odd.clear(); }).join();
  makeFrames(*workerSeq);
  EXPECT_EQ(workerSeq->childCount(), static_cast<std::size_t>(kFrames / 2 + kFrames));
  std::thread([&] { workerSeq->clearChildren(); }).join();
  EXPECT_EQ(workerSeq->childCount(), 0u);
}
