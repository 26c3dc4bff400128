// The bitmap-manager layer: storages, readers found by extension, error codes.
#include "bmm/bmm.h"

#include <gtest/gtest.h>

using namespace bmm;

namespace {
// Lists two extensions in different case so lookups test case folding. Any name containing "bad"
// fails with the bad-header code; other names report a 3 × 2 image.
class FakeIo final : public BitmapIO {
public:
  int ExtCount() override { return 2; }
  const char* Ext(int n) override { return n == 0 ? "FAK" : n == 1 ? "fk2" : ""; }
  const char* LongDesc() override { return "Fake"; }
  const char* ShortDesc() override { return "Fake"; }
  const char* AuthorName() override { return ""; }
  const char* CopyrightMessage() override { return ""; }
  unsigned int Version() override { return 1; }
  int Capability() override { return 5; }
  BMMRES GetImageInfo(BitmapInfo* info) override {
    if (info->Name().find("bad") != std::string::npos)
      return ProcessImageIOError(info, kBmmResBadFileHeader);
    info->SetWidth(3);
    info->SetHeight(2);
    return kBmmResSuccess;
  }
  // Reads the info first so the storage is allocated at the 3 × 2 size the info now holds.
  std::unique_ptr<BitmapStorage> Load(BitmapInfo* info, Bitmap* map, BMMRES* status) override {
    GetImageInfo(info);
    auto s = BMMCreateStorage(map->Manager(), kStorageTrueColour32);
    s->Allocate(info, map->Manager(), kOpenForReading);
    *status = kBmmResSuccess;
    return s;
  }
};
// Reports the bitmap input super class so the manager considers it. Each Create returns a new
// FakeIo that the caller owns.
class FakeDesc final : public ClassDesc {
public:
  int IsPublic() override { return 1; }
  void* Create(bool) override { return new FakeIo(); }
  const char* ClassName() override { return "Fake"; }
  std::uint32_t SuperClassID() override { return kBitmapIoSuperClass; }
  ClassID ClassIDValue() override { return {1, 2}; }
  const char* Category() override { return ""; }
};
// A static descriptor, since the library hands out plain pointers. Only index 0 is valid.
FakeDesc gDesc;
// A library of one class; the capture-free lambdas convert to the entry-point function pointers.
PluginLibrary fakeLibrary() {
  return {[] { return "Fake"; }, [] { return 1; },
          [](int i) -> ClassDesc* { return i == 0 ? &gDesc : nullptr; },
          []() -> std::uint32_t { return 1; }};
}
} // namespace

// Builds a 2 × 2 storage, fills row 1 and checks the bounds rules and the size limits.
TEST(Bmm, StorageKeepsTheHighByteOfEach64BitChannelAndChecksBounds) {
  BitmapInfo info;
  info.SetWidth(2);
  info.SetHeight(2);
  auto s = BMMCreateStorage(nullptr, kStorageTrueColour32);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Allocate(&info, nullptr, kOpenForReading), 1);
  // Covers rounding down (0x12FF → 0x12, 0x5601 → 0x56) and the extremes (0xFFFF → 0xFF, 0 → 0).
  const BMM_Color_64 row[2] = {{0x12FF, 0x3400, 0x5601, 0}, {0xFF00, 0, 0x0100, 0xFFFF}};
  EXPECT_EQ(s->PutPixels(0, 1, 2, row), 1);
  EXPECT_EQ(s->PutPixels(1, 1, 2, row), 0); // past the row's end
  EXPECT_EQ(s->PutPixels(0, 2, 1, row), 0); // past the last row
  // Row 1 starts at byte (1 × 2 + 0) × 4 = 8, so the last eight bytes are the two pixels just
  // written.
  EXPECT_EQ(std::vector<std::uint8_t>(s->rgba().begin() + 8, s->rgba().end()),
            (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0xFF, 0, 1, 0xFF}));
  info.SetWidth(0);
  EXPECT_EQ(
      BMMCreateStorage(nullptr, kStorageTrueColour32)->Allocate(&info, nullptr, kOpenForReading),
      0);
  // 65535 × 65535 pixels exceeds the 2^28 limit, so allocation is refused before any memory is
  // requested.
  info.SetWidth(65535);
  info.SetHeight(65535);
  EXPECT_EQ(
      BMMCreateStorage(nullptr, kStorageTrueColour32)->Allocate(&info, nullptr, kOpenForReading),
      0);
  // With no replacement factory, an unknown storage type gives null.
  EXPECT_EQ(BMMCreateStorage(nullptr, 99), nullptr);
}

TEST(Bmm, ManagerFindsReadersByExtensionIgnoringCase) {
  // Starts from an empty manager so libraries left by other tests cannot answer first.
  resetBmmState();
  TheManager().AddLibrary(fakeLibrary());
  // Covers a lowercase match, an uppercase extension behind a directory, an unknown extension, a
  // reader-reported failure, and a name with no extension at all.
  const struct {
    const char* name;
    BMMRES result;
  } cases[] = {{"a.fak", kBmmResSuccess},
               {"dir/B.FK2", kBmmResSuccess},
               {"c.png", kBmmResUnknownFormat},
               {"bad.fak", kBmmResBadFileHeader},
               {"noext", kBmmResUnknownFormat}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapInfo info;
    info.SetName(c.name);
    // The manager's result is the reader's own code, or the unknown-format code when no reader
    // matched.
    EXPECT_EQ(TheManager().GetImageInfo(&info), c.result);
  }
  BitmapInfo info;
  info.SetName("x.fak");
  BMMRES status = -1;
  // Load goes through the same extension lookup, and the storage width 3 comes from the fake
  // reader's info.
  auto map = TheManager().Load(&info, &status);
  ASSERT_TRUE(map);
  EXPECT_EQ(status, kBmmResSuccess);
  EXPECT_EQ(map->Storage()->Width(), 3u);
  // Leaves the shared state empty for later tests.
  resetBmmState();
}
