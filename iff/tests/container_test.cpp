// Container behaviour: pads, skipping, opaque chunks, inheritance, the walk, hostile
// lengths, the registry and the build-setting check.
#include "iff/build_check.h"
#include "iff/iff.h"
#include "iff/ilbm.h"
#include "iff_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace iff;
using namespace ifftest;

namespace {

// Follows the next links from first() and collects each child's id text in file order, so the
// tests can compare a composite's children as one vector. An empty composite yields an empty
// vector.
std::vector<std::string> childIds(const IffComposite& c) {
  std::vector<std::string> out;
  for (auto* e = c.first(); e; e = e->next) out.push_back(iffIdText(e->chunk->id()));
  return out;
}

// A test chunk kind that reads only the first two bytes of its data.
class TwoByteChunk final : public IffChunk {
public:
  TwoByteChunk() : IffChunk{iffId("TWOB")} {}
  // Only two bytes are read, which is what lets the skip test show that the loader moves past data
  // a chunk class leaves unread. The result is false once the context has recorded a failure.
  bool serialise(IffSerialContext& ctx) override {
    ctx.u16(value);
    return !ctx.failed();
  }
  std::uint16_t value = 0;
};
IffChunk* makeTwoByte(IffId) {
  return new TwoByteChunk();
}
// Records which factory ran last. LastRegistrationWinsAndIsCounted uses it to tell which of two
// registrations for the same ids the loader used.
int gMadeBy = 0;
IffChunk* makeFirst(IffId) {
  gMadeBy = 1;
  return new TwoByteChunk();
}
IffChunk* makeSecond(IffId) {
  gMadeBy = 2;
  return new TwoByteChunk();
}

class Container : public ::testing::Test {
protected:
  // Each test starts from a freshly reset registry holding only the ILBM kinds. A kind registered
  // by one test, such as TWOB, is cleared again in TearDown so it cannot change how later tests
  // load.
  void SetUp() override {
    IffChunkRegistry::reset();
    registerIlbmChunkKinds();
  }
  void TearDown() override { IffChunkRegistry::reset(); }
};

} // namespace

TEST_F(Container, OddLengthsArePaddedOnReadAndWrittenWithZeroPad) {
  // The first chunk's pad byte is 0x77 in the input; it is skipped and written as 0.
  const Bytes in = form("TEST", {chunk("ABCD", {1, 2, 3}, 0x77), chunk("EFGH", {4, 5})});
  IffFile file;
  ASSERT_TRUE(file.load(in));
  ASSERT_EQ(childIds(*file.top()), (std::vector<std::string>{"ABCD", "EFGH"}));
  auto* a = dynamic_cast<IffMiscChunk*>(file.top()->first()->chunk);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data(), (Bytes{1, 2, 3}));
  // Only the pad byte differs from the input: 0x77 becomes 0.
  const Bytes expected = form("TEST", {chunk("ABCD", {1, 2, 3}, 0), chunk("EFGH", {4, 5})});
  EXPECT_EQ(file.serialise(), expected);
}

TEST_F(Container, DataAChunkClassLeavesUnreadIsSkipped) {
  // Registered for FORM type TEST only, so TWOB inside any other form type would still load as an
  // opaque chunk.
  IffChunkRegistry::registerKind(iffId("TEST"), iffId("TWOB"), &makeTwoByte);
  const Bytes in = form("TEST", {chunk("TWOB", {0x12, 0x34, 9, 9, 9}), chunk("NEXT", {7})});
  IffFile file;
  ASSERT_TRUE(file.load(in));
  auto* two = dynamic_cast<TwoByteChunk*>(file.top()->first()->chunk);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->value, 0x1234);
  // NEXT has no registered kind, so it loads as a raw IffMiscChunk. Its id and its single byte 7
  // being intact shows that the three unread 9 bytes of TWOB were skipped exactly.
  auto* next = dynamic_cast<IffMiscChunk*>(file.top()->last()->chunk);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(iffIdText(next->id()), "NEXT");
  EXPECT_EQ(next->data(), (Bytes{7}));
}

TEST_F(Container, PropInsideFormAndUnknownChunksStayOpaqueAndRoundTrip) {
  const Bytes in = group("LIST", "ILBM",
                         {form("ILBM", {group("PROP", "ILBM", {bmhd(4, 4, 1)}),
                                        chunk("ZZZZ", {1, 2, 3, 4, 5}), bmhd(2, 2, 1)}),
                          chunk("QQQQ", {9})});
  IffFile file;
  ASSERT_TRUE(file.load(in));
  IffComposite* f = file.top()->first()->chunk->asComposite();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->first()->chunk->isUnknown()); // PROP inside a FORM
  EXPECT_TRUE(f->first()->next->chunk->isUnknown());
  EXPECT_FALSE(f->last()->chunk->isUnknown());         // BMHD is a known kind
  EXPECT_TRUE(file.top()->last()->chunk->isUnknown()); // non-container inside a LIST
  EXPECT_EQ(f->firstChild(kIdProp), nullptr);          // searches skip opaque chunks
  // The opaque chunks keep their bytes, so the whole nested file serialises back byte for byte.
  EXPECT_EQ(file.serialise(), in);
}

TEST_F(Container, LookupInheritsThroughPropsOfEnclosingLists) {
  const Bytes body = chunk("BODY", {0});
  struct Case {
    const char* name;
    Bytes file;
    int expectedWidth; // 0: not found
  };
  // Per the cases, lookup looks back through the FORM's earlier chunks, then through PROPs of
  // matching type in enclosing LISTs. A CAT in between ends the search, and a chunk after the BODY
  // is never found.
  const Case cases[] = {
      {"PROP ILBM in the enclosing LIST",
       group("LIST", "ILBM", {group("PROP", "ILBM", {bmhd(7, 1, 1)}), form("ILBM", {body})}), 7},
      {"the FORM's own BMHD takes precedence",
       group("LIST", "ILBM",
             {group("PROP", "ILBM", {bmhd(7, 1, 1)}), form("ILBM", {bmhd(3, 1, 1), body})}),
       3},
      {"a PROP of another type is ignored",
       group("LIST", "ILBM", {group("PROP", "ANIM", {bmhd(7, 1, 1)}), form("ILBM", {body})}), 0},
      {"a CAT between them stops the search",
       group(
           "LIST", "ILBM",
           {group("PROP", "ILBM", {bmhd(7, 1, 1)}), group("CAT ", "ILBM", {form("ILBM", {body})})}),
       0},
      {"two LIST levels up",
       group(
           "LIST", "ILBM",
           {group("PROP", "ILBM", {bmhd(9, 1, 1)}), group("LIST", "ILBM", {form("ILBM", {body})})}),
       9},
      {"the nearer of two preceding BMHDs", form("ILBM", {bmhd(1, 1, 1), bmhd(2, 1, 1), body}), 2},
      {"a BMHD after the body is not found", form("ILBM", {body, bmhd(5, 1, 1)}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IffFile file;
    ASSERT_TRUE(file.load(c.file));
    IffChunk* found = nullptr;
    // Returning false stops the walk after the first ILBM BODY, which is the only BODY each case
    // holds.
    file.walk(kIdIlbm, kIdBody, [&](IffChunk& b) {
      found = b.lookup(kIdBmhd);
      return false;
    });
    if (c.expectedWidth == 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      auto* h = dynamic_cast<IlbmHeaderChunk*>(found);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->width, c.expectedWidth);
    }
  }
}

TEST_F(Container, OnlyFormListAndCatLoadAsTopLevel) {
  const struct {
    const char* kind;
    bool loads;
  } cases[] = {{"FORM", true}, {"LIST", true}, {"CAT ", true}, {"PROP", false}, {"BODY", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    IffFile file;
    // With no children the group is 12 bytes: id, a length of 4, and the type.
    EXPECT_EQ(file.load(group(c.kind, "ILBM", {})), c.loads);
    EXPECT_EQ(file.top() != nullptr, c.loads);
  }
}

TEST_F(Container, HostileLengthsFailTheLoad) {
  Bytes tooLong = form("TEST", {chunk("ABCD", {1, 2, 3, 4})});
  // The FORM header takes bytes 0..11 and ABCD's id bytes 12..15, so byte 19 is the low byte of
  // ABCD's length.
  tooLong[12 + 7] = 200; // ABCD claims 200 bytes inside a 12-byte container
  Bytes topTooLong = form("TEST", {});
  // Byte 7 is the low byte of the top-level length, which truly is 4.
  topTooLong[7] = 99;
  Bytes missingPad = form("TEST", {chunk("ABCD", {1})});
  missingPad.pop_back();
  // The FORM length was 4 + 8 + 1 + 1 = 14 and the file 22 bytes. Dropping the pad and setting the
  // length to 13 keeps the file consistent (21 bytes) but ends the container right where the odd
  // child's pad byte belongs.
  missingPad[7] -= 1;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"child longer than its container", tooLong},
               {"top-level longer than the file", topTooLong},
               {"pad byte missing at the container's end", missingPad},
               {"empty", {}},
               {"id only", {'F', 'O', 'R', 'M'}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IffFile file;
    EXPECT_FALSE(file.load(c.bytes));
    EXPECT_EQ(file.top(), nullptr);
  }
}

TEST_F(Container, EveryTruncationFailsCleanly) {
  const Bytes full =
      group("LIST", "ILBM",
            {group("PROP", "ILBM", {bmhd(8, 2, 1)}),
             form("ILBM", {cmap(2), chunk("BODY", {0xF0, 0x0F}), chunk("ODD!", {1})})});
  // Every strict prefix fails, from 0 bytes through cuts inside headers, data and the final pad
  // byte. The full file must still load afterwards.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    IffFile file;
    EXPECT_FALSE(file.load(cut)) << "length " << n;
  }
  IffFile file;
  EXPECT_TRUE(file.load(full));
}

TEST_F(Container, NestingDeeperThanTheLimitFails) {
  Bytes inner = form("DEEP", {});
  // Wraps the form in kIffMaxDepth + 10 CATs, so the nesting exceeds the limit.
  for (int i = 0; i < kIffMaxDepth + 10; ++i) inner = group("CAT ", "DEEP", {inner});
  IffFile file;
  EXPECT_FALSE(file.load(inner));
  Bytes shallow = form("DEEP", {});
  for (int i = 0; i < 10; ++i) shallow = group("CAT ", "DEEP", {shallow});
  EXPECT_TRUE(file.load(shallow));
}

TEST_F(Container, WalkVisitsMatchingFormsInFileOrderAndStops) {
  // An empty type is written as four spaces by putId.
  const Bytes in =
      group("CAT ", "",
            {form("ILBM", {chunk("BODY", {1})}), form("ANIM", {chunk("BODY", {2})}),
             group("LIST", "ILBM", {form("ILBM", {chunk("BODY", {3}), chunk("BODY", {4})})})});
  IffFile file;
  ASSERT_TRUE(file.load(in));
  std::vector<int> seen;
  auto collect = [&](IffChunk& c) {
    seen.push_back(static_cast<IlbmBodyChunk&>(c).data.at(0));
    return true;
  };
  // Only forms of type ILBM count, even when nested in a LIST, so the ANIM body with 2 is skipped.
  // walk returns true when the callback never asked to stop.
  EXPECT_TRUE(file.walk(kIdIlbm, kIdBody, collect));
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
  seen.clear();
  // The callback returns false after the second body, so the walk stops before body 4 and reports
  // false.
  EXPECT_FALSE(file.walk(kIdIlbm, kIdBody, [&](IffChunk& c) {
    collect(c);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST_F(Container, LastRegistrationWinsAndIsCounted) {
  const std::size_t before = IffChunkRegistry::count();
  IffChunkRegistry::registerKind(iffId("TEST"), iffId("TWOB"), &makeFirst);
  IffChunkRegistry::registerKind(iffId("TEST"), iffId("TWOB"), &makeSecond);
  // Re-registering the same pair still adds to the count.
  EXPECT_EQ(IffChunkRegistry::count(), before + 2);
  IffFile file;
  ASSERT_TRUE(file.load(form("TEST", {chunk("TWOB", {0, 1})})));
  EXPECT_EQ(gMadeBy, 2);
  // The bucket rule, worked by hand for "FORM" = 0x4D524F46.
  EXPECT_EQ(IffChunkRegistry::bucketOf(kIdForm),
            (0x4D524F46u ^ 0x04D524F4u ^ 0x0026A927u ^ 0x00009AA4u ^ 0x00000135u) & 63u);
  EXPECT_LT(IffChunkRegistry::bucketOf(kIdForm), 64u);
}

TEST_F(Container, LoadsFromDiskAndReportsAMissingFile) {
  const auto dir = std::filesystem::path(DSK_TEST_BINARY_DIR) / "container_tmp";
  std::filesystem::create_directories(dir);
  // Large enough to cross the 1024-byte read buffer several times.
  Bytes big(3001, 0xAB);
  const Bytes in = form("TEST", {chunk("BIG ", big), chunk("TAIL", {1, 2})});
  IffFile out;
  ASSERT_TRUE(out.load(in));
  ASSERT_TRUE(out.save(dir / "big.iff"));
  IffFile file;
  ASSERT_TRUE(file.load(dir / "big.iff"));
  EXPECT_EQ(file.serialise(), in);
  EXPECT_FALSE(file.load(dir / "missing.iff"));
  // The failure is reported through a bit of lastStatus, so other bits may be set alongside it.
  EXPECT_EQ(file.lastStatus() & kIffStatusOpenFailed, kIffStatusOpenFailed);
  // Neither a FIFO without a writer (which would block the open) nor a directory is
  // read as a file.
  std::filesystem::remove(dir / "pipe.iff");
  ASSERT_EQ(::mkfifo((dir / "pipe.iff").c_str(), 0600), 0);
  EXPECT_FALSE(file.load(dir / "pipe.iff"));
  EXPECT_FALSE(file.load(dir));
}

// With the matching setting the macro passes silently. With the inverted read-only flag and false
// as the third argument, the check shows one Warning message and returns false. With the default
// third argument it ends the process with exit code 256 - 45 = 211.
TEST(BuildCheck, MismatchShowsTheMessageAndEndsWithMinus45) {
  platform::ScriptedInteraction ui;
  EXPECT_TRUE(IFF_CHECK_BUILD_SETTING(ui));
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_FALSE(iffCheckBuildSetting(!iffLibraryReadOnly(), ui, false));
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].caption, "Error");
  EXPECT_EQ(ui.messages()[0].text, "IFF_READ_ONLY definition not consistent");
  EXPECT_EQ(ui.messages()[0].icon, platform::MessageIcon::Warning);
  EXPECT_EXIT(iffCheckBuildSetting(!iffLibraryReadOnly(), ui), ::testing::ExitedWithCode(256 - 45),
              "");
}
