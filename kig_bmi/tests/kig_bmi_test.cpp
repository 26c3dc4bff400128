// The KIG plug-in as the host sees it: entry points, image information, loading,
// mip choice by size limit, error codes and the block-compressed path's messages.
#include "kig_bmi/kig_bmi.h"

#include "iff/ilbm.h"
#include "iff_builder.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace kig_bmi;
using namespace ifftest;
namespace fs = std::filesystem;

namespace {

// Clears the plug-in and bmm state around each test, sends messages to a scripted interaction that
// records them, and gives each test a directory named after the test.
class KigPlugin : public ::testing::Test {
protected:
  void SetUp() override {
    resetKigPluginState();
    bmm::resetBmmState();
    // This must come after resetKigPluginState, which sets the target back to null.
    kigPluginState().ui = &ui;
    dir = fs::path(DSK_TEST_BINARY_DIR) / "kig_tmp" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  void TearDown() override {
    resetKigPluginState();
    bmm::resetBmmState();
  }
  // Writes the bytes atomically into the test's directory and returns the path that is used as the
  // bitmap name.
  std::string write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir / name;
    EXPECT_TRUE(platform::writeFileAtomic(p, bytes));
    return p.string();
  }
  platform::ScriptedInteraction ui;
  fs::path dir;
};

// A palette image of size s x s, every pixel value v.
Bytes paletteImage(std::uint16_t s, std::uint32_t v, std::uint8_t planes = 2,
                   std::uint8_t compression = 0) {
  // Builds a BMHD, a 4-entry CMAP and a planar BODY in which every pixel has value v; planes and
  // compression go into the BMHD.
  return form("ILBM",
              {bmhd(s, s, planes, compression), cmap(4),
               chunk("BODY", planarBody(s, s, planes, [=](unsigned, unsigned) { return v; }))});
}
// The payload is written as a zero 32-bit word, the FourCC, three zero 16-bit words, width, height
// and the data's byte count, followed by the data.
Bytes s3tcChunk(std::uint32_t fourCc, std::uint16_t w, std::uint16_t h, const Bytes& data) {
  Bytes d;
  put32(d, 0);
  put32(d, fourCc);
  put16(d, 0);
  put16(d, 0);
  put16(d, 0);
  put16(d, w);
  put16(d, h);
  put32(d, static_cast<std::uint32_t>(data.size()));
  d.insert(d.end(), data.begin(), data.end());
  return chunk("S3TC", d);
}
// A CAT holding the main picture at full size, a MIPM form with a CONT chunk, and levels at half
// and quarter size; full=256 gives 256, 128 and 64.
Bytes mipFile(std::uint16_t full) {
  return group("CAT ", "ILBM",
               {paletteImage(full, 1), form("MIPM", {chunk("CONT", {2, 0})}),
                group("LIST", "ILBM", {paletteImage(static_cast<std::uint16_t>(full / 2), 2)}),
                group("LIST", "ILBM", {paletteImage(static_cast<std::uint16_t>(full / 4), 3)})});
}

} // namespace

TEST_F(KigPlugin, EntryPointsAndClassDescriptionAnswerTheirValues) {
  EXPECT_STREQ(LibDescription(), "KIG File I/O");
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), 0x07D00500u);
  EXPECT_EQ(LibClassDesc(1), nullptr);
  bmm::ClassDesc* desc = LibClassDesc(0);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->SuperClassID(), 0xB30u);
  EXPECT_EQ(desc->ClassIDValue(), (bmm::ClassID{0x01381039, 0x0DE85238}));
  EXPECT_EQ(desc->IsPublic(), 1);
  EXPECT_STREQ(desc->ClassName(), "Kig File");
  // Create returns void*, so the result is cast to the plug-in base before ownership is taken.
  std::unique_ptr<bmm::BitmapIO> io(static_cast<bmm::BitmapIO*>(desc->Create()));
  EXPECT_EQ(io->ExtCount(), 1);
  EXPECT_STREQ(io->Ext(0), "KIG");
  EXPECT_STREQ(io->Ext(1), "");
  EXPECT_EQ(io->Version(), 100u);
  EXPECT_EQ(io->Capability(), 5);
  EXPECT_EQ(io->EvaluateConfigure(), 0u);
  // One shared string buffer: each answer overwrites the previous one.
  const char* longDesc = io->LongDesc();
  EXPECT_STREQ(longDesc, "Korrind Image");
  io->ShortDesc();
  EXPECT_STREQ(longDesc, "Kig File");
  EXPECT_EQ(GetString(5), nullptr);
}

// Limit 10000 keeps the 256 main picture with no custom size; 128 picks the 128 level; 100 picks
// 64; 10 fits no level, so the last one (64) is used. The custom size is set whenever the width is
// not 256.
TEST_F(KigPlugin, SizeLimitChoosesTheMipLevel) {
  const std::string name = write("mip.kig", mipFile(256));
  const struct {
    std::uint32_t limit;
    std::uint32_t width;
    bool custom;
  } cases[] = {{10000, 256, false}, {128, 128, true}, {100, 64, true}, {10, 64, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // A new object is made per case, because an object keeps the first picture it decodes.
    BitmapIO_KIG io;
    io.setDecodeOptions({c.limit, 0});
    bmm::BitmapInfo info;
    info.SetName(name);
    ASSERT_EQ(io.GetImageInfo(&info), bmm::kBmmResSuccess) << io.decodeError();
    EXPECT_EQ(info.Width(), c.width);
    EXPECT_EQ(info.Type(), 8u);
    EXPECT_EQ(info.Aspect(), 1.0f);
    EXPECT_EQ((info.Flags() & bmm::kInfoFlagCustomSize) != 0, c.custom);
    if (c.custom) {
      EXPECT_EQ(info.CustomWidth(), 256u);
    }
  }
}

TEST_F(KigPlugin, LoadHands64BitRowsWithProgressAndDecodesOncePerObject) {
  // Registering the library lets the manager load a .kig file by its extension further down.
  bmm::TheManager().AddLibrary(pluginLibrary());
  const std::string first = write("one.kig", paletteImage(8, 3));
  const std::string second = write("two.kig", paletteImage(16, 1));
  bmm::BitmapInfo info;
  info.SetName(first);
  std::vector<std::uint64_t> rows;
  // The callback checks that the total is the height (8) and records each row index it receives.
  info.SetUpdateWindow([&](std::uint32_t msg, std::uint64_t w, std::int64_t l) {
    EXPECT_EQ(msg, 0x520u);
    EXPECT_EQ(l, 8);
    rows.push_back(w);
  });
  BitmapIO_KIG io;
  bmm::Bitmap map(&bmm::TheManager());
  bmm::BMMRES status = -1;
  auto storage = io.Load(&info, &map, &status);
  ASSERT_TRUE(storage);
  EXPECT_EQ(status, bmm::kBmmResSuccess);
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.back(), 7u);
  EXPECT_EQ(storage->bi().Width(), 8u);
  // CMAP entry 3 = (3, 252, 21); no alpha is supplied.
  EXPECT_EQ(std::vector<std::uint8_t>(storage->rgba().begin(), storage->rgba().begin() + 4),
            (std::vector<std::uint8_t>{3, 252, 21, 0}));
  EXPECT_EQ(io.image()->touched, 1);
  // The same object keeps its picture even when asked about another file.
  bmm::BitmapInfo other;
  other.SetName(second);
  // io still holds the 8x8 picture from one.kig, so two.kig's width of 16 is never seen here.
  ASSERT_EQ(io.GetImageInfo(&other), bmm::kBmmResSuccess);
  EXPECT_EQ(other.Width(), 8u);
  // Through the manager, by extension.
  status = -1;
  // The manager uses its own plug-in object, which decodes two.kig and therefore reports 16.
  auto loaded = bmm::TheManager().Load(&other, &status);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Storage()->Width(), 16u);
}

TEST_F(KigPlugin, FailuresAnswerTheirCodes) {
  // Twelve planes give pixel values x*6 for x 0 to 3, reaching 18 against a 16-entry CMAP.
  const auto twelve = form(
      "ILBM", {bmhd(4, 1, 12), cmap(16),
               chunk("BODY", planarBody(4, 1, 12, [](unsigned x, unsigned) { return x * 6; }))});
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"12-plane body reaching 16 with a 16-entry CMAP", twelve},
      {"BMHD compression 2", paletteImage(8, 1, 2, 2)},
      {"not IFF", {'P', '6', '\n'}},
      {"FORM without a picture", form("ILBM", {bmhd(2, 2, 1), cmap(2)})},
      {"S3TC without BMHD", form("ILBM", {s3tcChunk(iff::kFourCcDxt1, 4, 4, Bytes(8, 0))})}};
  // In every case both GetImageInfo and Load answer kBmmResBadFileHeader and no picture is kept;
  // each case overwrites the same file name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapIO_KIG io;
    bmm::BitmapInfo info;
    info.SetName(write("fail.kig", c.bytes));
    EXPECT_EQ(io.GetImageInfo(&info), bmm::kBmmResBadFileHeader);
    EXPECT_EQ(io.image(), nullptr);
    bmm::Bitmap map(&bmm::TheManager());
    bmm::BMMRES status = -1;
    EXPECT_FALSE(io.Load(&info, &map, &status));
    EXPECT_EQ(status, bmm::kBmmResBadFileHeader);
  }
  EXPECT_TRUE(ui.messages().empty()); // only the block-compressed path shows messages

  const std::string good = write("good.kig", paletteImage(4, 1));
  bmm::BitmapInfo info;
  info.SetName(good);
  bmm::Bitmap map(&bmm::TheManager());
  bmm::BMMRES status = -1;
  // The file decodes correctly, so only the replaced storage factory, which returns null, fails.
  bmm::bmmState().createStorage = [](bmm::BitmapManager*, std::uint32_t) { return nullptr; };
  BitmapIO_KIG io;
  EXPECT_FALSE(io.Load(&info, &map, &status));
  EXPECT_EQ(status, bmm::kBmmResCannotCreateStorage);
  // io reuses the picture decoded by the previous Load, so only Allocate's zero result causes this
  // failure.
  struct Refusing final : bmm::BitmapStorage {
    using BitmapStorage::BitmapStorage;
    int Allocate(bmm::BitmapInfo*, bmm::BitmapManager*, int) override { return 0; }
  };
  bmm::bmmState().createStorage = [](bmm::BitmapManager* m, std::uint32_t) {
    return std::unique_ptr<bmm::BitmapStorage>(new Refusing(m));
  };
  EXPECT_FALSE(io.Load(&info, &map, &status));
  EXPECT_EQ(status, bmm::kBmmResMemoryError);
}

TEST_F(KigPlugin, Dxt1WithTranPaintsTransparentPixelsInTheTranColour) {
  // Three-colour block: color0 < color1; pixels 0..3 use indices 0,1,2,3 (3 = transparent).
  const Bytes block = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
  const std::string name =
      write("tran.kig", form("ILBM", {bmhd(4, 4, 0), chunk("TRAN", {1, 0, 0, 0, 0, 10, 20, 30}),
                                      s3tcChunk(iff::kFourCcDxt1, 4, 4, block)}));
  BitmapIO_KIG io;
  bmm::BitmapInfo info;
  info.SetName(name);
  ASSERT_EQ(io.GetImageInfo(&info), bmm::kBmmResSuccess) << io.decodeError();
  const KigImage& img = *io.image();
  EXPECT_EQ(img.transparentFlag, 1);
  // DXT1 gets no alpha block.
  EXPECT_TRUE(img.alpha.empty());
  // The fourth pixel, at the transparent index, comes out as 10, 20, 30 instead of its decoded
  // colour.
  EXPECT_EQ(std::vector<std::uint8_t>(img.rgb.begin(), img.rgb.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 127, 0, 127, 10, 20, 30}));
}

// The 4x4 alpha block is filled (entry 5 holds 0x80), yet Load hands only RGB rows to the storage,
// so the storage's alpha byte stays 0.
TEST_F(KigPlugin, Dxt5FillsTheAlphaBlockButTheStorageGetsNoAlpha) {
  Bytes block = {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
  const std::string name =
      write("dxt5.kig", form("ILBM", {bmhd(4, 4, 0), s3tcChunk(iff::kFourCcDxt5, 4, 4, block)}));
  BitmapIO_KIG io;
  bmm::BitmapInfo info;
  info.SetName(name);
  bmm::Bitmap map(&bmm::TheManager());
  bmm::BMMRES status = -1;
  auto storage = io.Load(&info, &map, &status);
  ASSERT_TRUE(storage) << io.decodeError();
  ASSERT_EQ(io.image()->alpha.size(), 16u);
  EXPECT_EQ(io.image()->alpha[5], 0x80u);
  EXPECT_EQ(std::vector<std::uint8_t>(storage->rgba().begin(), storage->rgba().begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 0}));
}

// The 31 data bytes make a decode step fail: a single GetImageInfo shows exactly one warning
// message and answers kBmmResBadFileHeader.
TEST_F(KigPlugin, S3tcSizeMismatchShowsItsMessageOnce) {
  const std::string name = write(
      "short.kig", form("ILBM", {bmhd(8, 8, 0), s3tcChunk(iff::kFourCcDxt1, 8, 8, Bytes(31, 0))}));
  BitmapIO_KIG io;
  bmm::BitmapInfo info;
  info.SetName(name);
  EXPECT_EQ(io.GetImageInfo(&info), bmm::kBmmResBadFileHeader);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].caption, "Texmill");
  EXPECT_EQ(ui.messages()[0].text, "Direct draw surface size doesn't match stored surface size");
  EXPECT_EQ(ui.messages()[0].icon, platform::MessageIcon::Warning);
}
