// The bitmap manager's image information: built-in formats, names to resolve, and
// readers registered for other extensions.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <vector>

#include "maxhost/bitmap.h"
#include "test_files.h"

using namespace maxhost;

TEST(BitmapManager, ReadsSizesOfBuiltInFormats) {
  const auto dir = test::freshDir();
  // The odd, unequal sizes mean a swapped or rounded width and height would fail the comparisons.
  const int w = 13, h = 7;
  const std::vector<unsigned char> pixels(w * h * 3, 128);
  struct Case {
    const char* file;
    int (*write)(const char*, int, int, const unsigned char*);
  };
  const Case cases[] = {
      {"a.png", [](const char* f, int x, int y,
                   const unsigned char* p) { return stbi_write_png(f, x, y, 3, p, x * 3); }},
      {"a.bmp", [](const char* f, int x, int y,
                   const unsigned char* p) { return stbi_write_bmp(f, x, y, 3, p); }},
      {"a.tga", [](const char* f, int x, int y,
                   const unsigned char* p) { return stbi_write_tga(f, x, y, 3, p); }},
      {"a.jpg", [](const char* f, int x, int y,
                   const unsigned char* p) { return stbi_write_jpg(f, x, y, 3, p, 90); }},
  };
  BitmapManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir / c.file;
    // The stb writers return 0 on failure, so a failed write stops this case before the manager is
    // asked.
    ASSERT_NE(c.write(path.c_str(), w, h, pixels.data()), 0);
    BitmapInfo bi;
    bi.SetName(path.string());
    ASSERT_TRUE(manager.GetImageInfo(bi));
    EXPECT_EQ(bi.Width(), w);
    EXPECT_EQ(bi.Height(), h);
  }
}

TEST(BitmapManager, ResolvesStoredNamesAndRefusesWhatItCannotRead) {
  const auto dir = test::freshDir();
  const std::vector<unsigned char> pixels(4 * 2 * 3);
  std::filesystem::create_directories(dir / "maps");
  // The stride is 4 pixels times 3 channels, giving 12 bytes per row.
  ASSERT_NE(stbi_write_png((dir / "maps" / "Stone.png").c_str(), 4, 2, 3, pixels.data(), 12), 0);
  test::writeText(dir / "maps" / "notes.png", "not an image at all");
  test::writeText(dir / "maps" / "empty.png", "");

  BitmapManager manager;
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {(dir / "maps" / "Stone.png").string(), true},
      {(dir / "MAPS" / "stone.PNG").string(), true}, // case differs from the disk
      {dir.string() + "\\maps\\Stone.png", true},    // stored form
      {(dir / "maps" / "missing.png").string(), false},
      {(dir / "maps" / "notes.png").string(), false},
      {(dir / "maps" / "empty.png").string(), false},
      {(dir / "maps").string(), false}, // a directory
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapInfo bi;
    bi.SetName(c.name);
    // Width is set beforehand so the checks below show a failed lookup resets it to 0 rather than
    // leaving 99.
    bi.SetWidth(99);
    EXPECT_EQ(manager.GetImageInfo(bi), c.ok);
    EXPECT_EQ(bi.Width(), c.ok ? 4 : 0);
    EXPECT_EQ(bi.Height(), c.ok ? 2 : 0);
  }
}

TEST(BitmapManager, RegisteredReadersAnswerTheirExtension) {
  const auto dir = test::freshDir();
  const auto kig = test::writeText(dir / "Wall.KIG", "FORM....KIG layered image");
  BitmapManager manager;
  BitmapInfo bi;
  bi.SetName(kig.string());
  EXPECT_FALSE(manager.GetImageInfo(bi)) << "no reader for .kig yet";

  std::string seen;
  // The reader is registered as "kig" without a dot and in lower case, yet it answers the file's
  // ".KIG" name.
  manager.registerReader("kig", [&](BitmapInfo& info) {
    seen = info.Name();
    info.SetWidth(64);
    info.SetHeight(32);
    return true;
  });
  ASSERT_TRUE(manager.GetImageInfo(bi));
  EXPECT_EQ(seen, kig.string());
  EXPECT_EQ(bi.Width(), 64);
  EXPECT_EQ(bi.Height(), 32);

  // A reader that answers a size of 0 has not read the image.
  manager.registerReader(".KIG", [](BitmapInfo& info) {
    info.SetWidth(0);
    return true;
  });
  EXPECT_FALSE(manager.GetImageInfo(bi));
  // An empty function registered for the extension leaves the lookup failing rather than falling
  // back to the earlier readers.
  manager.registerReader(".kig", {});
  EXPECT_FALSE(manager.GetImageInfo(bi));
  // TheManager returns the same object on each call.
  EXPECT_EQ(&TheManager(), &TheManager());
}
