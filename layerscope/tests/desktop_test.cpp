// The desktop side: the Qt image plug-in through QImageReader, and kig-thumbnail.
#include "fixtures.h"
#include "qt_app.h"

#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <gtest/gtest.h>

using namespace lstest;

// The plug-in is found through PLUGIN_DIR, added as a library path once the QApplication exists.
// Three files are written: a palette picture, a DXT5 picture with alpha, and a 5-plane picture
// whose every pixel value, 20, lies beyond its 16-entry CMAP.
TEST(KigImagePlugin, QImageReaderReadsTheReadersPicture) {
  qtApp();
  QCoreApplication::addLibraryPath(PLUGIN_DIR);
  const auto dir = tempDir("plugin");
  writeFile(dir / "pic.kig", ilbm(6, 3, 2, 4, [](unsigned x, unsigned) { return x % 4; }));
  writeFile(dir / "dxt5.kff", s3tcKig(iff::kFourCcDxt5));
  writeFile(dir / "bad.kig", ilbm(4, 2, 5, 16, [](unsigned, unsigned) { return 20u; }));

  QImageReader reader(QString::fromStdString((dir / "pic.kig").string()));
  EXPECT_EQ(reader.format(), "kig");
  EXPECT_EQ(reader.size(), QSize(6, 3));
  const QImage pic = reader.read();
  ASSERT_FALSE(pic.isNull()) << reader.errorString().toStdString();
  EXPECT_FALSE(pic.hasAlphaChannel());
  // Pixel value x % 4 at x = 2 is index 2, and the CMAP rule (i, 255-i, i*7) gives (2, 253, 14).
  // At (5, 2), 5 % 4 = 1 gives (1, 254, 7).
  EXPECT_EQ(pic.pixel(2, 0), qRgb(2, 253, 14)); // CMAP entry 2
  EXPECT_EQ(pic.pixel(5, 2), qRgb(1, 254, 7));

  const QImage dxt(QString::fromStdString((dir / "dxt5.kff").string()));
  ASSERT_FALSE(dxt.isNull());
  EXPECT_TRUE(dxt.hasAlphaChannel());
  // The DXT5 block's alpha of 0x80 reaches the QImage because the handler copies the RGBA picture
  // whenever it has alpha.
  EXPECT_EQ(qAlpha(dxt.pixel(0, 0)), 0x80);

  QImageReader bad(QString::fromStdString((dir / "bad.kig").string()));
  // Index 20 has no CMAP entry, so decoding fails and read() returns a null image instead of
  // throwing.
  EXPECT_TRUE(bad.read().isNull());
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("kig"));
}

TEST(KigThumbnail, WritesAPngThatFitsTheSize) {
  const auto dir = tempDir("thumb");
  writeFile(dir / "big.kig",
            ilbm(200, 100, 1, 2, [](unsigned x, unsigned) { return x < 100 ? 0u : 1u; }));
  writeFile(dir / "small.kig", ilbm(6, 3, 1, 2, [](unsigned, unsigned) { return 1u; }));
  writeFile(dir / "bad.kig", Bytes{'F', 'O', 'R', 'M'});
  auto run = [&](QStringList args) {
    QProcess p;
    p.start(KIG_THUMBNAIL_BIN, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.exitCode();
  };
  auto path = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
  // A 200 x 100 picture into 128 is scaled by 128/200 = 0.64, which gives 128 x 64. The left half,
  // where x < 100, keeps entry 0 and the right half keeps entry 1.
  EXPECT_EQ(run({path("big.kig"), path("big.png"), "128"}), 0);
  QImage big(path("big.png"));
  ASSERT_FALSE(big.isNull());
  EXPECT_EQ(big.size(), QSize(128, 64));
  EXPECT_EQ(big.pixel(10, 10), qRgb(0, 255, 0));  // CMAP entry 0
  EXPECT_EQ(big.pixel(120, 10), qRgb(1, 254, 7)); // CMAP entry 1
  EXPECT_EQ(run({path("small.kig"), path("small.png"), "128"}), 0);
  EXPECT_EQ(QImage(path("small.png")).size(), QSize(6, 3)); // never scaled up
  // A file holding only "FORM" cannot be read: the exit status is 3 and no PNG is left behind. Bad
  // arguments (size 0, or too few) give status 2.
  EXPECT_EQ(run({path("bad.kig"), path("bad.png"), "128"}), 3);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.png"));
  EXPECT_EQ(run({path("big.kig"), path("x.png"), "0"}), 2);
  EXPECT_EQ(run({path("big.kig")}), 2);
}
