// kig-convert: loads a KIG (or any layered IFF image) through the KIG plug-in and the
// bitmap-manager layer and writes PNG (or binary PPM/PGM); also prints the picture's
// header facts or the IFF chunk tree.
#include "bmm/bmm.h"
#include "iff/build_check.h"
#include "iff/dxt.h"
#include "iff/ilbm.h"
#include "iff/image.h"
#include "kig_bmi/kig_bmi.h"
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/interaction.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

using namespace platform;

namespace {

const char* kUsage =
    "usage: kig-convert [--level N] [--alpha] [--limit S] [--ppm] IN OUT\n"
    "       kig-convert --info IN\n"
    "       kig-convert --tree IN\n"
    "\n"
    "Reads a KIG file (or any layered IFF image) the way the KIG bitmap plug-in does and\n"
    "writes the picture as PNG (OUT '-' writes to standard output).\n"
    "\n"
    "  --level N   write mip level N (1 is the first level below the full image)\n"
    "  --alpha     write the alpha channel as grey (ALPH plane, or DXT3/DXT5 alpha)\n"
    "  --limit S   the plug-in's size limit: a picture wider or higher than S is replaced\n"
    "              by the first mip level that fits (default 10000)\n"
    "  --ppm       write binary PPM (PGM with --alpha) instead of PNG\n"
    "  --info      print size, kind, planes, palette size, FourCC, transparency and mip\n"
    "              count without decoding\n"
    "  --tree      print the IFF chunk tree (identifier, type, length, nesting; opaque\n"
    "              chunks are marked)\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 done, 2 usage, 3 failure (unreadable file, no picture, write error).\n";

int usage(const std::string& problem = {}) {
  if (!problem.empty()) std::cerr << "kig-convert: " << escapeForTerminal(problem) << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}
int failure(const std::string& what) {
  std::cerr << "kig-convert: " << escapeForTerminal(what) << "\n";
  return kExitFailure;
}

bool parseNumber(const std::string& text, std::uint32_t& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && p == end;
}

// ---- Output ------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

// Encodes 8-bit pixels of `channels` (1 grey, 3 RGB) per pixel; empty on failure.
std::vector<std::uint8_t> encodePng(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                    std::uint32_t h, int channels) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, w, h, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y)
    png_write_row(png,
                  const_cast<png_bytep>(pixels.data() +
                                        std::size_t{y} * w * static_cast<std::size_t>(channels)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> ppmHeader(std::uint32_t w, std::uint32_t h, int channels) {
  const std::string text =
      (channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  return {text.begin(), text.end()};
}

// Writes all of `parts` to a file descriptor in as few calls as the kernel allows
// (one, normally), without first joining them into one block.
bool writeAll(int fd, std::span<const std::span<const std::uint8_t>> parts) {
  std::vector<iovec> iov;
  for (const auto& p : parts)
    if (!p.empty()) iov.push_back({const_cast<std::uint8_t*>(p.data()), p.size()});
  std::size_t first = 0;
  while (first < iov.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, iov.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Skip what was written; a partial write leaves the rest of one part.
    for (std::size_t done = static_cast<std::size_t>(n); done > 0 && first < iov.size();) {
      const std::size_t step = std::min(done, iov[first].iov_len);
      iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + step;
      iov[first].iov_len -= step;
      done -= step;
      if (iov[first].iov_len == 0) ++first;
    }
  }
  return true;
}

// Writes the header and the pixels to `path` ('-': standard output, one write of both
// parts; a file: one atomic write of the joined bytes).
bool writeOutput(const std::string& path, std::span<const std::uint8_t> head,
                 std::span<const std::uint8_t> body, std::string& error) {
  if (path == "-") {
    const std::span<const std::uint8_t> parts[] = {head, body};
    if (std::fflush(stdout) != 0 || !writeAll(STDOUT_FILENO, parts)) {
      error = std::string("cannot write to standard output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (head.empty()) return writeFileAtomic(path, body, &error);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(head.size() + body.size());
  bytes.insert(bytes.end(), head.begin(), head.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  return writeFileAtomic(path, bytes, &error);
}

// ---- --info and --tree -------------------------------------------------------------

std::string fourCcText(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(v >> (8 * i));
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

int printInfo(const iff::IffFile& file, const std::string& name) {
  const iff::IlbmPicture pic = iff::choosePicture(file);
  if (!pic.found()) return failure(name + ": no BODY or S3TC in a FORM ILBM");
  std::cout << "file: " << name << "\n";
  if (pic.header)
    std::cout << "size: " << pic.header->width << " x " << pic.header->height << "\n";
  else
    std::cout << "size: unknown (no BMHD)\n";
  if (pic.body) {
    std::cout << "kind: ILBM body\n";
    if (pic.header)
      std::cout << "planes: " << unsigned(pic.header->planes)
                << "\ncompression: " << unsigned(pic.header->compression) << "\n";
    std::cout << "palette: " << (pic.palette ? pic.palette->entries.size() : 0) << " entries\n";
    std::cout << "alpha plane: " << (pic.alpha ? "yes" : "no") << "\n";
  } else {
    std::cout << "kind: S3TC\nfourcc: " << fourCcText(pic.s3tc->fourCc) << "\n";
    std::cout << "surface: " << pic.s3tc->width << " x " << pic.s3tc->height << ", "
              << pic.s3tc->data.size() << " bytes\n";
  }
  if (pic.transparency && pic.transparency->present) {
    const auto& c = pic.transparency->colour;
    std::cout << "transparency: " << unsigned(c.r) << " " << unsigned(c.g) << " " << unsigned(c.b)
              << "\n";
  } else {
    std::cout << "transparency: none\n";
  }
  const auto* cont = iff::findMipContents(file);
  std::cout << "mip levels: " << (cont ? unsigned(cont->count) : 0u);
  if (cont) std::cout << " (" << iff::mipLevelLists(file).size() << " level lists present)";
  std::cout << "\n";
  return kExitOk;
}

void printChunk(const iff::IffChunk& chunk, int depth) {
  std::cout << std::string(static_cast<std::size_t>(depth) * 2, ' ') << iff::iffIdText(chunk.id());
  if (const auto* c = chunk.asComposite()) {
    std::cout << " " << iff::iffIdText(c->type()) << " " << chunk.storedLength() << "\n";
    for (auto* e = c->first(); e; e = e->next) printChunk(*e->chunk, depth + 1);
    return;
  }
  std::cout << " " << chunk.storedLength() << (chunk.isUnknown() ? " (opaque)" : "") << "\n";
}

// ---- Conversion --------------------------------------------------------------------

struct Options {
  std::uint32_t level = 0;
  std::uint32_t limit = kig_bmi::kDefaultSizeLimit;
  bool alpha = false, ppm = false, info = false, tree = false;
  std::vector<std::string> files;
};

// PPM of a palette picture, streamed: the plane rows are unpacked first, then turned
// into RGB one small band at a time and written, never holding the RGB picture. The
// body is the one the plug-in path picks and the pixels are its pixels; a file this
// path does not take (no such body, a palette that does not cover every value) or
// whose body fails before the first band answers nothing, and the plug-in path runs
// and reports as it always does.
std::optional<int> streamPalettePpm(const Options& opt) {
  const std::string& in = opt.files[0];
  const std::string& out = opt.files[1];
  iff::registerIlbmChunkKinds();
  iff::IffFile file;
  if (!file.load(in)) return std::nullopt;
  std::uint32_t fullWidth = 0, fullHeight = 0;
  const auto pic =
      kig_bmi::choosePluginPicture(file, {opt.limit, opt.level}, fullWidth, fullHeight);
  // As the plug-in decodes a body: a CMAP, compression 0 or 1, a size a storage takes.
  if (!pic.body || !pic.header || pic.header->compression > 1 ||
      std::uint64_t{pic.header->width} * pic.header->height > bmm::BitmapStorage::kMaxPixels ||
      (pic.header->planes > 8 && !iff::paletteCoversEveryValue(pic)))
    return std::nullopt;

  const std::uint32_t w = pic.header->width, h = pic.header->height;
  const std::vector<std::uint8_t> head = ppmHeader(w, h, 3);
  std::vector<std::uint8_t> band(std::max<std::size_t>(std::size_t{64} << 10, std::size_t{w} * 3));
  const bool toStdout = out == "-";
  AtomicFileWriter target;
  std::string error;
  bool started = false;
  // The output is opened, and the header written, with the first band: every row has
  // been unpacked by then.
  auto start = [&](std::span<const std::uint8_t> rows) {
    started = true;
    if (toStdout) {
      const std::span<const std::uint8_t> parts[] = {head, rows};
      if (std::fflush(stdout) == 0 && writeAll(STDOUT_FILENO, parts)) return true;
      error = std::string("cannot write to standard output: ") + std::strerror(errno);
      return false;
    }
    if (!target.open(out, &error)) return false;
    if (target.write(head) && target.write(rows)) return true;
    target.commit(&error); // gives the system's reason ("No space left on device")
    return false;
  };
  auto put = [&](std::span<const std::uint8_t> rows) {
    if (!started) return start(rows);
    const std::span<const std::uint8_t> parts[] = {rows};
    if (toStdout ? writeAll(STDOUT_FILENO, parts) : target.write(rows)) return true;
    if (toStdout)
      error = std::string("cannot write to standard output: ") + std::strerror(errno);
    else
      target.commit(&error); // gives the system's reason and removes the temporary
    return false;
  };
  if (!iff::decodeBodyRgbBands(pic, band, put, nullptr, true)) {
    // Nothing written: the plug-in path decodes again and reports the failure itself.
    if (!started) return std::nullopt;
    if (!toStdout) target.abandon();
    return failure(error);
  }
  if (!toStdout && !target.commit(&error)) return failure(error);
  return kExitOk;
}

int convert(const Options& opt) {
  const std::string& in = opt.files[0];
  const std::string& out = opt.files[1];
  if (opt.ppm && !opt.alpha) {
    if (const auto done = streamPalettePpm(opt)) return *done;
  }
  ConsoleInteraction console(false, false);
  kig_bmi::kigPluginState().ui = &console;
  bmm::TheManager().AddLibrary(kig_bmi::pluginLibrary());
  std::unique_ptr<kig_bmi::BitmapIO_KIG> io(
      static_cast<kig_bmi::BitmapIO_KIG*>(kig_bmi::LibClassDesc(0)->Create(false)));
  if (!io) return failure("out of memory");
  io->setDecodeOptions({opt.limit, opt.level});

  std::vector<std::uint8_t> alphaPixels;
  std::span<const std::uint8_t> pixels;
  std::uint32_t w = 0, h = 0;
  int channels = 3;
  if (!opt.alpha) {
    // The plug-in decodes the picture once, on its first image request, into its own
    // RGB image; those are exactly the pixels its Load would widen to 16 bits for a
    // storage, so they are written from there.
    bmm::BitmapInfo info;
    info.SetName(in);
    bmm::BMMRES status = io->GetImageInfo(&info);
    const kig_bmi::KigImage* image = io->image();
    if (status == bmm::kBmmResSuccess && image &&
        std::uint64_t{image->width} * image->height > bmm::BitmapStorage::kMaxPixels)
      status = io->ProcessImageIOError(&info, bmm::kBmmResMemoryError); // as Load refuses it
    if (status != bmm::kBmmResSuccess || !image)
      return failure(in + ": " +
                     (io->decodeError().empty() ? io->lastErrorText() : io->decodeError()) +
                     " (code " + std::to_string(status) + ")");
    w = image->width;
    h = image->height;
    pixels = std::span<const std::uint8_t>(image->rgb.data(), std::size_t{w} * h * 3);
  } else {
    iff::registerIlbmChunkKinds();
    iff::IffFile file;
    if (!file.load(in)) return failure(in + ": " + iff::iffLoadFailureText(file.lastStatus()));
    std::uint32_t fw = 0, fh = 0;
    std::string error;
    const auto pic = kig_bmi::choosePluginPicture(file, {opt.limit, opt.level}, fw, fh, &error);
    if (!pic.found()) return failure(in + ": " + error);
    if (!iff::pictureHasAlpha(pic)) return failure(in + ": the picture has no alpha channel");
    const auto img = iff::decodePicture(pic, iff::Channel::Alpha);
    if (!img.ok()) return failure(in + ": " + img.error);
    w = img.width;
    h = img.height;
    channels = 1;
    alphaPixels.resize(std::size_t{w} * h);
    for (std::size_t i = 0; i < alphaPixels.size(); ++i) alphaPixels[i] = img.rgba[i * 4];
    pixels = alphaPixels;
  }
  std::string error;
  if (opt.ppm) {
    if (!writeOutput(out, ppmHeader(w, h, channels), pixels, error)) return failure(error);
    return kExitOk;
  }
  const auto png = encodePng(pixels, w, h, channels);
  if (png.empty()) return failure(out + ": cannot encode the picture");
  if (!writeOutput(out, {}, png, error)) return failure(error);
  return kExitOk;
}

int run(int argc, char** argv) {
  ConsoleInteraction console(false, false);
  if (!IFF_CHECK_BUILD_SETTING(console)) return kExitFailure;
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::uint32_t& out) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], out)) return false;
      ++i;
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitOk;
    } else if (a == "--version") {
      return printVersion("kig-convert");
    } else if (a == "--level") {
      if (!value(opt.level) || opt.level == 0) return usage("--level needs a number from 1");
    } else if (a == "--limit") {
      if (!value(opt.limit)) return usage("--limit needs a number");
    } else if (a == "--alpha") {
      opt.alpha = true;
    } else if (a == "--ppm") {
      opt.ppm = true;
    } else if (a == "--info") {
      opt.info = true;
    } else if (a == "--tree") {
      opt.tree = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return usage("unknown option " + a);
    } else {
      opt.files.push_back(a);
    }
  }
  if (opt.info || opt.tree) {
    if (opt.files.size() != 1 || (opt.info && opt.tree))
      return usage("--info and --tree take one file");
    iff::registerIlbmChunkKinds();
    iff::IffFile file;
    if (!file.load(opt.files[0]))
      return failure(opt.files[0] + ": " + iff::iffLoadFailureText(file.lastStatus()));
    if (opt.info) return printInfo(file, opt.files[0]);
    printChunk(*file.top(), 0);
    return kExitOk;
  }
  if (opt.files.size() != 2) return usage("expected IN and OUT");
  return convert(opt);
}

} // namespace

int main(int argc, char** argv) {
  return platform::runMain("kig-convert", [&] { return run(argc, argv); });
}
