/*
 * Exercises KifDocument end to end: in-memory images, saving through a temporary file, concurrent
 * saves by two processes, the nesting depth limit, identifier printing, shape numbering, object
 * slots, selective serialisation, chunk offset listing and multi-threaded filling and packing. The
 * fixture resets the process-wide kif context and gives each test its own empty directory, so
 * shape numbers and leftover files from one test never reach another. Byte images are built with
 * the kiftest helpers and compared against makeBlock or buildPlainImage.
 */
#include "kif/document.h"
#include "kif/object.h"
#include "kif/packer.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "kif_test_util.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kif;
using namespace kiftest;

namespace {

class DocumentTest : public ::testing::Test {
protected:
  // The context is reset first because shape numbers are process-wide: a test that sets
  // highestShapeNumber would otherwise change the numbers later tests expect.
  void SetUp() override {
    resetKifContext();
    const char* tmp = std::getenv("DSK_TEST_TMP");
    m_dir = std::filesystem::path(tmp ? tmp : "/tmp") /
            ("doc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removing and recreating the per-test directory matters because several tests scan it for
    // leftover "~temp~" files after the run.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  std::filesystem::path m_dir;
};

// The two legs of the triangle run scale units along x and along y from the origin; bounds are
// computed only after the vertices are set.
ShapeData triangle(std::int32_t scale) {
  ShapeData d;
  d.vertices = {{0, 0, 0}, {scale, 0, 0}, {0, scale, 0}};
  d.polygons = {ShapePolygon{3, 0, 0, 0x00FF00, 3, {0, 1, 2, 0}}};
  d.computeBounds();
  return d;
}

} // namespace

TEST_F(DocumentTest, NewDocumentHoldsVersionZero) {
  KifDocument doc;
  // An empty document still writes a KIFVERIN chunk holding the single word 0 inside the file
  // header.
  EXPECT_EQ(doc.makeBlock(), plainFile({chunk("KIFVERIN", words({0}))}));
}

TEST_F(DocumentTest, SaveReplacesThroughTheTemporaryAndRefusesBadTargets) {
  KifDocument doc;
  doc.createEnvironment("level");
  const auto path = m_dir / "level.kif";
  // An existing file is put in place first, so the save has to replace a target rather than create
  // one.
  ASSERT_TRUE(platform::writeFileAtomic(path, std::string_view("old contents")));
  std::string error;
  ASSERT_TRUE(doc.save(path, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(m_dir / "~temp~level.kif"));
  auto saved = platform::readWholeFile(path);
  ASSERT_TRUE(saved);
  // The saved file is the packed form: it starts with the 8-byte KORCKIF1 magic and unpacks to
  // exactly makeBlock().
  EXPECT_EQ(KifId::fromBytes(saved->data()), KifId("KORCKIF1"));
  EXPECT_EQ(KifPacker::unpack(*saved), doc.makeBlock());
  EXPECT_EQ(doc.fileName(), path.string());

  // A temporary a killed save left behind is removed by the next save; one whose
  // writer still holds it (its lock) is not.
  const auto stale = m_dir / "~temp~level.kif.4242-0badf00d";
  const auto live = m_dir / "~temp~level.kif.4343-cafe0001";
  ASSERT_TRUE(platform::writeFileAtomic(stale, std::string_view("stale")));
  ASSERT_TRUE(platform::writeFileAtomic(live, std::string_view("live")));
  // The access time is left alone (UTIME_OMIT) and the modification time is set an hour back on
  // both files, so age alone cannot tell them apart; only the lock can.
  const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, live.c_str(), old, 0), 0);
  const int liveFd = ::open(live.c_str(), O_RDONLY);
  // The exclusive flock is taken on a separate open of the file and held across the save, so the
  // save meets a locked temporary.
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  EXPECT_TRUE(doc.save(path));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  ::close(liveFd);
  // The live temporary is removed by hand so the final directory scan finds no "~temp~" entries.
  std::filesystem::remove(live);

  const auto readOnly = m_dir / "ro.kif";
  ASSERT_TRUE(platform::writeFileAtomic(readOnly, std::string_view("keep me")));
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
  };
  // Every refused target must make save return false and fill in a non-empty reason.
  const Case refusals[] = {
      {"read-only target", readOnly},
      {"no path", ""},
      {"directory part only", m_dir.string() + "/"},
      {"backslash at the end", m_dir.string() + "/sub\\"},
      {"missing directory", m_dir / "no" / "such.kif"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(doc.save(c.path, &why));
    EXPECT_FALSE(why.empty());
  }
  // The refused save must not have touched the read-only file's seven bytes.
  EXPECT_EQ(platform::readWholeFile(readOnly),
            std::vector<std::uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  for (const auto& entry : std::filesystem::directory_iterator(m_dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with("~temp~")) << entry.path();
}

// Two processes saving one target over and over: every state a reader sees is one
// whole document, and every save that reports success put a whole file in place.
TEST_F(DocumentTest, ConcurrentSavesOfOneTargetNeverMixOrTruncate) {
  const auto path = m_dir / "shared.kif";
  // The environment name is what kifFileNameText() reads back, and the filler of objects × 4096
  // bytes makes each save long: 64 gives 256 KiB and 128 gives 512 KiB.
  const auto makeDoc = [](const char* name, int objects) {
    auto doc = std::make_unique<KifDocument>();
    doc->createEnvironment(name);
    // Large enough that writing takes a while (several blocks).
    new KifOpaqueChunk(doc.get(), "ZZFILLER",
                       std::vector<std::uint8_t>(static_cast<std::size_t>(objects) * 4096,
                                                 static_cast<std::uint8_t>(name[0])));
    return doc;
  };
  // A first save puts a whole file in place before the children start, so the reader never finds
  // the target missing.
  ASSERT_TRUE(makeDoc("first", 64)->save(path));
  pid_t children[2];
  const char* names[2] = {"alpha", "beta"};
  for (int i = 0; i < 2; ++i) {
    children[i] = ::fork();
    ASSERT_GE(children[i], 0);
    // Each child saves 40 times and uses its exit status to report whether any save failed; _exit
    // leaves the inherited test state alone.
    if (children[i] == 0) {
      auto doc = makeDoc(names[i], 64 + 64 * i);
      int failures = 0;
      for (int round = 0; round < 40; ++round) failures += doc->save(path) ? 0 : 1;
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  int seen = 0;
  // The parent keeps loading the file until both children are reaped; every load must succeed and
  // name one of the three documents, never a mix.
  for (int live = 2; live > 0;) {
    KifDocument doc{path};
    ASSERT_EQ(doc.errorCode(), KifDocument::kOk) << doc.errorMessage();
    const std::string name = doc.kifFileNameText();
    ASSERT_TRUE(name == "first" || name == "alpha" || name == "beta") << name;
    ++seen;
    for (pid_t& child : children) {
      int status = 0;
      // WNOHANG lets the loop go on reading while the children are still saving.
      if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
        child = 0;
        --live;
      }
    }
  }
  EXPECT_GT(seen, 0);
  const std::string last = KifDocument{path}.kifFileNameText();
  // Once both children are done, the file on disk was written by one of them.
  EXPECT_TRUE(last == "alpha" || last == "beta");
  for (const auto& entry : std::filesystem::directory_iterator(m_dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with("~temp~")) << entry.path();
}

TEST(KifNesting, DepthIsBoundedWithAMessageInsteadOfRunningTheStackOut) {
  struct Case {
    int depth; // groups below the document
    bool loads;
  };
  const Case cases[] = {{kKifMaxDepth, true}, {kKifMaxDepth + 1, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    // The file header, then OBJCHIER headers each holding the next (20,000 levels are
    // 240 KB, the file that used to kill every reader).
    Bytes plain;
    // Only headers are written: level 0 is the file header and each level's size covers its own 12
    // bytes plus all deeper ones. For depth 2 the sizes are 36, 24 and 12, and the innermost group
    // is empty.
    for (int level = 0; level <= c.depth; ++level) {
      const Bytes header = chunk(level == 0 ? "KORINFF2" : "OBJCHIER", {});
      // Only the 8 identifier bytes of the helper's chunk are kept, because the size is written
      // separately.
      plain.insert(plain.end(), header.begin(), header.begin() + 8);
      put32(plain, static_cast<std::uint32_t>(12 * (c.depth + 1 - level)));
    }
    KifDocument doc{plain, "deep.kif"};
    if (c.loads) {
      EXPECT_EQ(doc.errorCode(), KifDocument::kOk) << doc.errorMessage();
      EXPECT_EQ(doc.buildPlainImage(), plain);
    } else {
      EXPECT_EQ(doc.errorCode(), KifDocument::kCorrupt);
      // The error names the limit as "<kKifMaxDepth> levels".
      EXPECT_NE(doc.errorMessage().find(std::to_string(kKifMaxDepth) + " levels"),
                std::string::npos)
          << doc.errorMessage();
      // The packed form of the same file meets the same limit.
      const auto packed = KifPacker::pack(plain);
      ASSERT_TRUE(packed);
      EXPECT_EQ(KifDocument(*packed, "deep.kif").errorCode(), KifDocument::kCorrupt);
    }
  }
}

TEST(KifId, ZeroIdentifierPrintsEscapedNeverEmpty) {
  // The all-zero identifier prints as eight escapes rather than as an empty string.
  EXPECT_EQ(KifId().text(), "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00");
  EXPECT_EQ(KifId("SHPBONE").text(), "SHPBONE");
  const std::uint8_t odd[8] = {0, 'A', 0x1b, 0, 0, 0, 0, 0};
  // Each byte that is not a printable letter prints as \xNN, including the zero bytes at the end.
  EXPECT_EQ(KifId::fromBytes(odd).text(), "\\x00A\\x1b\\x00\\x00\\x00\\x00\\x00");
}

TEST_F(DocumentTest, ShapesAreNumberedOnceAndCountTheirSaves) {
  // With the counter at 0, the first shape numbered by a save gets 1.
  kifContext().highestShapeNumber = 0;
  KifDocument doc;
  auto* a = new KorShapeChunk(&doc, triangle(10));
  EXPECT_EQ(a->shapeNumber(), -1);
  auto* obj = new KrObjectChunk(&doc, ObjectRecord{"crate", {1, 2, 3}, {0, 0, 0, 1}, false});
  obj->attachShape(a);
  const auto path = m_dir / "shapes.kif";
  // The save numbers the shape, copies that number into the attached object's header and records
  // the object's name in the shape header.
  ASSERT_TRUE(doc.save(path));
  EXPECT_EQ(a->shapeNumber(), 1);
  EXPECT_EQ(obj->header()->shapeNumber, 1);
  EXPECT_EQ(a->header()->names, std::vector<std::string>{"crate"});
  ASSERT_TRUE(doc.save(path));
  EXPECT_EQ(a->shapeNumber(), 1);
  // A second save keeps number 1 and raises saveCount to 2.
  EXPECT_EQ(a->header()->saveCount, 2u);

  // A later load raises the process-wide number; a new shape continues above it.
  {
    KifDocument other;
    auto* big = new KorShapeChunk(&other, triangle(5));
    big->header()->shapeNumber = 40;
    ASSERT_TRUE(other.save(m_dir / "big.kif"));
  }
  // After the reset, the 40 seen next can only come from loading big.kif.
  resetKifContext();
  KifDocument loaded(m_dir / "big.kif");
  ASSERT_EQ(loaded.errorCode(), 0);
  EXPECT_EQ(kifContext().highestShapeNumber, 40);
  auto* fresh = new KorShapeChunk(&loaded, triangle(3));
  ASSERT_TRUE(loaded.save(m_dir / "big.kif"));
  // The new shape is numbered one above the highest loaded number: 40 + 1.
  EXPECT_EQ(fresh->shapeNumber(), 41);

  // The reloaded first file links its object to the shape by number.
  KifDocument again(path);
  ASSERT_EQ(again.errorCode(), 0);
  KrObjectChunk* crate = again.findObject("crate");
  ASSERT_TRUE(crate);
  ASSERT_TRUE(crate->shape());
  EXPECT_EQ(crate->shape()->shapeNumber(), 1);
  EXPECT_EQ(again.shapes()[0]->objects().size(), 1u);
}

TEST_F(DocumentTest, ObjectsTakeFreeSlotsAndHaveStableIdentifiers) {
  KifDocument doc;
  auto* a = new KrObjectChunk(&doc, ObjectRecord{"a", {}, {0, 0, 0, 1}, true});
  auto* b = new KrObjectChunk(&doc, ObjectRecord{"b", {}, {0, 0, 0, 1}, false});
  EXPECT_EQ(a->index(), 0);
  EXPECT_EQ(b->index(), 1);
  // The last ObjectRecord field set to true becomes kObjectSwitchFlag in the header.
  EXPECT_EQ(a->header()->flags, kObjectSwitchFlag);
  EXPECT_EQ(a->identifier64(), 0u); // no KIFFNAME yet
  // Deleting a frees slot 0, and the next new object, c, takes it instead of slot 2.
  delete a;
  auto* c = new KrObjectChunk(&doc, ObjectRecord{"c", {}, {0, 0, 0, 1}, false});
  EXPECT_EQ(c->index(), 0);
  doc.createEnvironment("lev");
  // Once the document has an environment, the identifier comes from the environment name and the
  // object name; its top byte is zero.
  EXPECT_EQ(c->identifier64(), objectIdentifier("lev", "c"));
  EXPECT_EQ(c->identifier64() >> 56, 0u);
  ASSERT_TRUE(doc.save(m_dir / "o.kif"));
  KifDocument back(m_dir / "o.kif");
  ASSERT_TRUE(back.findObject("c"));
  // Loaded objects take slots in file order (b was added to the tree before c).
  EXPECT_EQ(back.findObject("b")->index(), 0);
  EXPECT_EQ(back.findObject("c")->index(), 1);
  EXPECT_EQ(back.findObject("c")->identifier64(), c->identifier64());
}

TEST_F(DocumentTest, LoadedObjectsTakeFirstFreeSlotsWhateverTheirStoredIndex) {
  // Stored indices 5, 5 (a repeat) and 0x7fffffff (hostile): slots 0, 1, 2 in file
  // order, written back into the headers by the next save.
  auto object = [](const std::string& name, std::uint32_t index) {
    // The header is twelve zero words, then the stored index, a zero word, 0xFFFFFFFF and the name
    // text.
    Bytes head = words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    put32(head, index), put32(head, 0), put32(head, 0xFFFFFFFF);
    putText(head, name);
    return group("KROBJECT", {chunk("OBJHEAD1", head)});
  };
  const Bytes file = plainFile({object("p", 5), object("q", 5), object("r", 0x7fffffff)});
  KifDocument doc(file, "slots.kif");
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  ASSERT_EQ(doc.objects().size(), 3u);
  const char* names[] = {"p", "q", "r"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(doc.objects()[static_cast<std::size_t>(i)]->name(), names[i]);
    EXPECT_EQ(doc.objects()[static_cast<std::size_t>(i)]->index(), i);
  }
  // A new object fills the slot a deleted one left.
  delete doc.findObject("q");
  auto* s = new KrObjectChunk(&doc, ObjectRecord{"s", {}, {0, 0, 0, 1}, false});
  EXPECT_EQ(s->index(), 1);
  // The save writes each object's slot into its header; a reload numbers by file order.
  ASSERT_TRUE(doc.save(m_dir / "slots.kif"));
  KifDocument back(m_dir / "slots.kif");
  // s was created last, so it follows r in the saved file. The stored indices are 0, 2 and 1 (the
  // slots at save time), while reload indices follow file order: 0, 1, 2.
  const std::pair<const char*, int> expected[] = {{"p", 0}, {"r", 2}, {"s", 1}};
  for (int i = 0; i < 3; ++i) {
    const auto& [name, stored] = expected[i];
    KrObjectChunk* o = back.findObject(name);
    ASSERT_TRUE(o) << name;
    EXPECT_EQ(o->header()->index, stored) << name;
    EXPECT_EQ(o->index(), i) << name;
  }
}

TEST_F(DocumentTest, SelectiveSerialisationWritesOnlyChangedShapesAndObjects) {
  KifDocument doc;
  auto* shape = new KorShapeChunk(&doc, triangle(4));
  auto* obj = new KrObjectChunk(&doc, ObjectRecord{"o", {}, {0, 0, 0, 1}, false});
  const auto full = doc.makeBlock();
  // Everything is new, so the first selective image equals the full one, and producing it clears
  // each changed flag.
  const auto first = doc.makeBlockSelective();
  EXPECT_EQ(first, full);
  EXPECT_FALSE(shape->changed());
  EXPECT_FALSE(obj->changed());
  const auto second = doc.makeBlockSelective();
  // With nothing changed since, only the version chunk is written.
  EXPECT_EQ(second, plainFile({chunk("KIFVERIN", words({0}))}));
}

TEST_F(DocumentTest, ListChunkOffsetsHopsOverTopLevelChunks) {
  const Bytes file = plainFile({chunk("KIFVERIN", words({0})), chunk("SHPHEAD1", Bytes(68, 0)),
                                chunk("ZZZZZZZZ", {}), chunk("SHPHEAD1", Bytes(68, 0))});
  const auto path = m_dir / "plain.kif";
  ASSERT_TRUE(platform::writeFileAtomic(path, file));
  // The 12-byte file header plus the 16-byte KIFVERIN chunk put the first SHPHEAD1 at 28; its 80
  // bytes and the 12-byte ZZZZZZZZ chunk put the second at 28 + 80 + 12 = 120.
  EXPECT_EQ(listChunkOffsets(path, "SHPHEAD1"), (std::vector<std::uint64_t>{28, 120}));
  Bytes cut = file;
  // Byte 36 is the low byte of the first SHPHEAD1 size (offset 28 + 8). Setting it to 5 leaves a
  // size below 12, so even that chunk is not listed.
  cut[12 + 16 + 8] = 5; // a size below 12 ends the walk
  ASSERT_TRUE(platform::writeFileAtomic(path, cut));
  EXPECT_TRUE(listChunkOffsets(path, "SHPHEAD1").empty());
}

// Large documents are serialised and packed by several threads, and their blocks are
// written from several threads at once: the same bytes as one thread's work, and a
// write that fails part way leaves the old file and no temporary behind.
TEST_F(DocumentTest, LargeDocumentsSaveTheSameBytesFromSeveralThreads) {
  KifDocument doc;
  doc.createEnvironment("big");
  ShapeData d;
  std::uint32_t x = 12345;
  // A fixed-seed linear congruential generator makes the large shape the same on every run.
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (int i = 0; i < 1000; ++i)
    d.vertices.push_back({static_cast<std::int32_t>(next() % 5000), i, -i});
  for (int i = 0; i < 300000; ++i)
    d.polygons.push_back(ShapePolygon{
        3, i, next() & 7, next() & 0xFFFFFF, 3, {i % 1000, (i + 1) % 1000, (i + 7) % 1000, 0}});
  d.computeBounds();
  new KorShapeChunk(&doc, d);
  const std::vector<std::uint8_t> plain = doc.makeBlock();
  ASSERT_GT(plain.size(), std::size_t{8} << 20);
  for (unsigned workers : {2u, 3u}) {
    // The buffer is prefilled with 0xCD so any byte the workers skip shows up as a mismatch.
    std::vector<std::uint8_t> filled(plain.size(), 0xCD);
    doc.fillBlockParallel(filled.data(), workers);
    EXPECT_TRUE(filled == plain) << workers << " workers";
  }

  const auto path = m_dir / "big.kif";
  std::string error;
  ASSERT_TRUE(doc.save(path, &error)) << error;
  const auto saved = platform::readWholeFile(path);
  ASSERT_TRUE(saved);
  // (Saving counts the save in the shape: the image to compare is the one after it.)
  const std::vector<std::uint8_t> savedPlain = doc.makeBlock();
  EXPECT_TRUE(KifPacker::unpack(*saved) == savedPlain);
  // The multi-threaded save must produce the same file as the one-code-at-a-time reference packer.
  EXPECT_TRUE(KifPacker::packReference(savedPlain) == *saved);

  // A file size limit below the packed size makes the writes fail (EFBIG).
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // SIGXFSZ is ignored so that going over the limit makes the write fail with EFBIG instead of
  // ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  const bool ok = doc.save(path, &why);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  // The reason names the temporary file the failed write went to.
  EXPECT_NE(why.find("~temp~big.kif"), std::string::npos) << why;
  // After the failed save, the previous file is still there byte for byte and its temporary has
  // been removed.
  EXPECT_TRUE(platform::readWholeFile(path) == saved);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "~temp~big.kif"));
}
