// kig-thumbnail IN OUT SIZE: writes a PNG of the picture the game's reader chooses from
// IN, scaled down (never up) to fit SIZE x SIZE, keeping its alpha channel. File managers
// run it through the thumbnailer entry as `kig-thumbnail %i %o %s`.
#include "layerscope/document.h"
#include "platform/cli.h"
#include "platform/file_io.h"

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// Turns one picture file into a PNG thumbnail in a fixed order. It checks the arguments, reads the
// whole input under a size cap, decodes it with the layerscope game-picture reader, copies the
// pixels into a QImage, shrinks it when it is larger than SIZE, encodes a PNG in memory and writes
// OUT atomically. Each failure prints a one-line reason and returns a platform exit code.
const char* kUsage =
    "Usage: kig-thumbnail IN OUT SIZE\n"
    "Writes a PNG preview of a KIG, KFF or IFF picture, at most SIZE pixels each way.\n"
    "Exit status: 0 done, 2 usage, 3 failure.\n";

// Larger inputs are not previewed.
constexpr std::size_t kMaxInputBytes = std::size_t{512} << 20;

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return platform::kExitOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "kig-thumbnail 1.12\n";
    return platform::kExitOk;
  }
  if (argc != 4) {
    std::cerr << kUsage;
    return platform::kExitUsage;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[3], &end, 10);
  // The first test catches text with no digits, the second catches trailing text such as "128px",
  // and the rest keep SIZE within 1..4096.
  if (end == argv[3] || *end != '\0' || size < 1 || size > 4096) {
    std::cerr << "kig-thumbnail: SIZE must be a number from 1 to 4096\n" << kUsage;
    return platform::kExitUsage;
  }
  std::string error;
  const auto bytes = platform::readWholeFile(argv[1], &error, kMaxInputBytes);
  if (!bytes) {
    std::cerr << "kig-thumbnail: " << error << "\n";
    return platform::kExitFailure;
  }
  const layerscope::RgbaPicture pic = layerscope::decodeGamePicture(*bytes, argv[1]);
  if (!pic.ok()) {
    std::cerr << "kig-thumbnail: " << pic.error << "\n";
    return platform::kExitFailure;
  }
  // A QImage built on pic.rgba does not own those bytes, so copy() gives it pixels of its own. The
  // row stride is width * 4 bytes of RGBA, worked out in qsizetype.
  QImage image = QImage(pic.rgba.data(), static_cast<int>(pic.width), static_cast<int>(pic.height),
                        static_cast<qsizetype>(pic.width) * 4, QImage::Format_RGBA8888)
                     .copy();
  // An opaque picture is turned into an RGB format, so the PNG does not have to carry an alpha
  // channel.
  if (!pic.hasAlpha) image = image.convertToFormat(QImage::Format_RGB32);
  // Images are only ever shrunk, keeping their aspect ratio: 1000x500 with SIZE 256 becomes
  // 256x128, and 200x100 stays as it is.
  if (image.width() > size || image.height() > size)
    image = image.scaled(static_cast<int>(size), static_cast<int>(size), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  // The PNG is encoded into memory first, so OUT is written only when encoding succeeds.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    std::cerr << "kig-thumbnail: " << argv[2] << ": cannot encode PNG\n";
    return platform::kExitFailure;
  }
  if (!platform::writeFileAtomic(argv[2],
                                 std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                           static_cast<std::size_t>(png.size())),
                                 &error)) {
    std::cerr << "kig-thumbnail: " << error << "\n";
    return platform::kExitFailure;
  }
  return platform::kExitOk;
}
