/*
 * Reads RIFF WAVE bytes into a PCM format plus a span over the sample bytes, loads a file into an
 * owned buffer before parsing it, and builds minimal PCM files. parseWave walks the chunks, keeps
 * the first fmt and data chunks, and then checks the format. loadWaveFile points WaveFile::view
 * into WaveFile::bytes, so the view is only valid while those bytes live.
 */
#include "audio/wave.h"

#include "platform/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace audio {

namespace {

std::optional<WaveView> fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return std::nullopt;
}

// Packs the first character into the lowest byte, so the value equals what u32le reads from those
// four characters in a file; the terminator id[4] is unused.
std::uint32_t fourcc(const char (&id)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[3])) << 24;
}

} // namespace

std::optional<WaveView> parseWave(std::span<const std::uint8_t> bytes, std::string* error,
                                  WaveLayout layout) {
  platform::ByteReader file{bytes};
  if (bytes.size() < 12 || file.u32le() != fourcc("RIFF"))
    return fail(error, "not a RIFF WAVE file");
  const std::uint32_t riffSize = file.u32le();
  if (file.u32le() != fourcc("WAVE")) return fail(error, "RIFF file is not a WAVE");
  // riffSize includes the 4-byte form type, so riffSize - 4 below would wrap for anything smaller.
  if (riffSize < 4) return fail(error, "RIFF size is too small");
  // A RIFF size beyond the file is cut to the file: the chunk checks below still
  // refuse any chunk that does not fit in what is really there.
  const std::size_t bodySize = std::min<std::size_t>(riffSize - 4, file.remaining());
  // For example, a RIFF size of 0x7FFFFFF0 over a 62-byte file gives a body of 50 bytes,
  // everything after the 12-byte header.
  platform::ByteReader body = file.sub(bodySize);

  const bool fmtFirst = layout == WaveLayout::FmtFirst;
  std::optional<WaveFormat> format;
  std::optional<std::span<const std::uint8_t>> data;
  // The loop stops once both fmt and data have been found, so later chunks are never looked at. It
  // also stops when fewer than 8 bytes remain for a chunk header.
  for (int index = 0; body.remaining() >= 8 && !(format && data); ++index) {
    const std::uint32_t id = body.u32le();
    const std::uint32_t size = body.u32le();
    // In FmtFirst, chunk 0 must be fmt and chunk 2 must be data. Chunk 1 may be anything; if chunk
    // 1 is data, the loop ends before index 2 is checked.
    if (fmtFirst && index == 0 && (id != fourcc("fmt ") || (size != 16 && size != 18)))
      return fail(error, "the format chunk is missing or not 16 or 18 bytes");
    if (fmtFirst && index == 2 && id != fourcc("data"))
      return fail(error, "no data chunk after the format chunk");
    // Reports the file offset of the chunk header. The body starts at 12 and 8 header bytes were
    // just read, so the first chunk reports offset 12.
    if (size > body.remaining())
      return fail(error, "chunk of " + std::to_string(size) + " bytes at offset " +
                             std::to_string(12 + body.position() - 8) +
                             " runs past the end of the file");
    platform::ByteReader chunk = body.sub(size);
    // A final odd-sized chunk whose pad byte is missing at the end of the file is still accepted.
    if (size % 2 == 1 && body.remaining() > 0) body.skip(1); // chunks are padded to even sizes
    if (id == fourcc("fmt ")) {
      if (format) return fail(error, "more than one fmt chunk");
      if (size < 16) return fail(error, "fmt chunk is shorter than 16 bytes");
      WaveFormat f;
      f.formatTag = chunk.u16le();
      f.channels = chunk.u16le();
      f.samplesPerSec = chunk.u32le();
      f.avgBytesPerSec = chunk.u32le();
      f.blockAlign = chunk.u16le();
      f.bitsPerSample = chunk.u16le();
      format = f;
    } else if (id == fourcc("data")) {
      if (data) return fail(error, "more than one data chunk");
      data = chunk.bytes();
    }
  }
  if (!format) return fail(error, "no fmt chunk");
  if (!data) return fail(error, "no data chunk");
  const WaveFormat& f = *format;
  if (f.formatTag != 1)
    return fail(error, "format " + std::to_string(f.formatTag) + " is not PCM (only PCM is read)");
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
    return fail(error, std::to_string(f.bitsPerSample) + "-bit samples (only 8 and 16 are read)");
  if (f.channels != 1 && f.channels != 2)
    return fail(error, std::to_string(f.channels) + " channels (only mono and stereo are read)");
  if (f.samplesPerSec < 1000 || f.samplesPerSec > 384000)
    return fail(error, "sample rate " + std::to_string(f.samplesPerSec) + " Hz is out of range");
  // For example, stereo 16-bit needs 2 * 16 / 8 = 4. Passing this check also keeps blockAlign
  // non-zero for the division below and for frameCount.
  if (f.blockAlign != f.channels * f.bitsPerSample / 8)
    return fail(error, "block alignment " + std::to_string(f.blockAlign) +
                           " does not match the channels and sample size");
  // For example, 42 data bytes with blockAlign 4 keep 40. Data shorter than one frame keeps none
  // and is refused.
  const std::size_t whole = data->size() - data->size() % f.blockAlign;
  if (whole == 0) return fail(error, "no sample data");
  return WaveView{f, data->first(whole)};
}

std::optional<WaveFile> loadWaveFile(const std::filesystem::path& path, std::string* error,
                                     WaveLayout layout, std::size_t maxBytes) {
  auto failed = [&](const std::string& why) -> std::optional<WaveFile> {
    if (error) *error = path.string() + ": " + why;
    return std::nullopt;
  };
  // O_NONBLOCK: a FIFO named as a wave must not wait for a writer before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  // The limit is checked from fstat before anything is allocated or read.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes)
    return failed("file is too large (" + std::to_string(size) + " bytes, at most " +
                  std::to_string(maxBytes) + ")");
  WaveFile out;
  try {
    // The new bytes are left unzeroed: the read loop overwrites them, or the resize after it cuts
    // them off.
    out.bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so the loop continues from got and retries calls
  // interrupted by a signal.
  while (got < out.bytes.size()) {
    const ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(std::strerror(errno));
    if (n == 0) break; // the file shrank meanwhile: what is there is parsed
    got += static_cast<std::size_t>(n);
  }
  out.bytes.resize(got);
  std::string why;
  auto view =
      parseWave(std::span<const std::uint8_t>{out.bytes.data(), out.bytes.size()}, &why, layout);
  if (!view) return failed(why);
  // On return out.bytes is moved rather than copied, and a moved vector keeps its heap buffer, so
  // the view still points into valid bytes.
  out.view = *view;
  return out;
}

std::vector<std::uint8_t> makeWaveFile(const WaveFormat& format,
                                       std::span<const std::uint8_t> samples) {
  platform::ByteWriter w(samples.size() + 44);
  const auto pad = samples.size() % 2;
  w.u32le(fourcc("RIFF"));
  // The size is 4 for the form type, 24 for the fmt chunk and 8 for the data header, plus the
  // samples and pad. For example, 11 samples give 48 and a 56-byte file.
  w.u32le(static_cast<std::uint32_t>(36 + samples.size() + pad));
  w.u32le(fourcc("WAVE"));
  w.u32le(fourcc("fmt "));
  w.u32le(16);
  w.u16le(format.formatTag);
  w.u16le(format.channels);
  w.u32le(format.samplesPerSec);
  w.u32le(format.avgBytesPerSec);
  w.u16le(format.blockAlign);
  w.u16le(format.bitsPerSample);
  w.u32le(fourcc("data"));
  // This size excludes the pad byte, so parseWave reads back exactly the samples given.
  w.u32le(static_cast<std::uint32_t>(samples.size()));
  w.bytes(samples);
  if (pad) w.u8(0);
  return w.take();
}

} // namespace audio
