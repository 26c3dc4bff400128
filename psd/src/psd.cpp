// psd.cpp: the PSD reader.
//
// Sections, in file order: header (26 bytes), colour-mode data, image resources, layer
// and mask information (layer records, then every layer channel's data), merged image.
// The read happens in two passes: the first walks every section with a bounded reader,
// checks every size against what is left and collects one decode job per channel; the
// second decodes the jobs (in bands of rows on every hardware thread for large
// documents). Nothing is allocated for a channel before the first pass has shown that
// its stored data can fill it.
#include "psd/psd.h"

#include "platform/bytes.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/parallel.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <limits>

namespace psd {

using platform::ByteReader;

const PsdChannel* PsdLayer::channel(std::int16_t id) const {
  for (const auto& c : channels)
    if (c.id == id) return &c;
  return nullptr;
}

const PsdResource* PsdDocument::resource(std::uint16_t id) const {
  for (const auto& r : resources)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<std::string> PsdDocument::alphaNames() const {
  std::vector<std::string> names;
  const PsdResource* r = resource(kResourceAlphaNames);
  if (!r) return names;
  ByteReader in{r->data};
  while (in.remaining() > 0) {
    const std::size_t n = in.u8();
    if (n > in.remaining()) break; // a cut name ends the list
    names.push_back(in.fixedString(n));
  }
  return names;
}

bool unpackBitsRow(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t i = 0, o = 0;
  const std::size_t inSize = in.size(), outSize = out.size();
  while (o < outSize) {
    if (i >= inSize) return false;
    const unsigned n = in[i++];
    if (n < 128) {
      const std::size_t count = n + 1;
      if (count > inSize - i || count > outSize - o) return false;
      std::memcpy(out.data() + o, in.data() + i, count);
      i += count;
      o += count;
    } else if (n > 128) {
      const std::size_t count = 257 - n;
      if (i >= inSize || count > outSize - o) return false;
      std::memset(out.data() + o, in[i++], count);
      o += count;
    }
  }
  return true;
}

namespace {

// One channel to decode: where its data lie and where its samples go.
struct DecodeJob {
  PsdChannel* out = nullptr;
  // Deflate-compressed channels: the inflated rows `data` points into.
  std::shared_ptr<const std::vector<std::uint8_t>> inflated;
  std::span<const std::uint8_t> data;   // raw: the rows; RLE: the packed rows
  std::span<const std::uint8_t> counts; // RLE: one big-endian u16 per row
  bool rle = false;
  std::uint32_t rowBytes = 0; // stored bytes of one row
  bool expandBits = false;    // depth 1: one byte per pixel out
};

// A band of rows of one job, with the offset of its first row in the job's data.
struct Band {
  const DecodeJob* job;
  std::uint32_t firstRow, endRow;
  std::size_t dataOffset;
};

class Reader {
public:
  // Bytes from knownEnd up to the merged image may not be in memory (deferred reading
  // from a file): the layer records must lie before it, or needMore() is set.
  Reader(std::span<const std::uint8_t> bytes, PsdDocument& doc, bool deferLayers,
         std::size_t knownEnd = static_cast<std::size_t>(-1))
      : m_in{bytes}, m_doc{doc}, m_defer{deferLayers}, m_knownEnd{knownEnd} {}
  bool needMore() const { return m_needMore; }

  bool read(const PsdReadOptions& options);
  const std::string& error() const { return m_error; }

private:
  bool fail(std::string why) {
    if (m_error.empty()) m_error = std::move(why);
    return false;
  }
  bool header();
  bool colourModeData();
  bool imageResources();
  bool layerAndMaskInfo();
  bool layerRecords(ByteReader& info); // the count and every record
  bool layerRecord(ByteReader& in, PsdLayer& layer, std::vector<std::uint32_t>& lengths);
  bool channelData(ByteReader& in, PsdChannel& channel, std::uint32_t length);
  bool mergedImage();
  // Checks a channel's stored data against its size and queues its decode.
  bool planChannel(PsdChannel& channel, std::uint32_t w, std::uint32_t h, bool rle,
                   std::span<const std::uint8_t> counts, std::span<const std::uint8_t> data);
  bool decodeAll(const PsdReadOptions& options);

  ByteReader m_in;
  PsdDocument& m_doc;
  std::string m_error;
  bool m_defer;
  std::size_t m_knownEnd;
  bool m_needMore = false;
  std::vector<DecodeJob> m_jobs;
  std::vector<std::vector<std::uint32_t>> m_lengths; // per layer, its channels' data lengths
};

std::uint32_t rowBytesFor(std::uint32_t width, std::uint16_t depth) {
  if (depth == 1) return (width + 7) / 8;
  return width * (depth / 8);
}

bool Reader::header() {
  static constexpr char kSignature[4] = {'8', 'B', 'P', 'S'};
  for (char c : kSignature)
    if (m_in.u8() != static_cast<std::uint8_t>(c))
      return fail("not a PSD document (no 8BPS signature)");
  const std::uint16_t version = m_in.u16be();
  m_in.skip(6);
  m_doc.channelCount = m_in.u16be();
  m_doc.height = m_in.u32be();
  m_doc.width = m_in.u32be();
  m_doc.depth = m_in.u16be();
  m_doc.colourMode = m_in.u16be();
  if (!m_in.ok()) return fail("the header is cut short");
  if (version != 1) return fail("unsupported PSD version " + std::to_string(version));
  if (m_doc.channelCount < 1 || m_doc.channelCount > kMaxChannels)
    return fail("channel count " + std::to_string(m_doc.channelCount) + " is not 1 to 24");
  if (m_doc.height < 1 || m_doc.height > kMaxSize || m_doc.width < 1 || m_doc.width > kMaxSize)
    return fail("size " + std::to_string(m_doc.width) + "x" + std::to_string(m_doc.height) +
                " is not 1 to 30000 each way");
  if (m_doc.depth != 1 && m_doc.depth != 8 && m_doc.depth != 16)
    return fail("depth " + std::to_string(m_doc.depth) + " is not 1, 8 or 16");
  const auto m = m_doc.colourMode;
  if (!(m <= 4 || (m >= 7 && m <= 9)))
    return fail("colour mode " + std::to_string(m) + " is not supported");
  return true;
}

bool Reader::colourModeData() {
  const std::uint32_t length = m_in.u32be();
  if (!m_in.ok() || length > m_in.remaining()) return fail("the colour-mode data are cut short");
  if (m_doc.colourMode == kModeIndexed) {
    if (length != 768)
      return fail("an indexed document needs a colour table of 768 bytes, not " +
                  std::to_string(length));
    const auto table = m_in.take(768);
    for (unsigned i = 0; i < 256; ++i)
      m_doc.colourTable[i] = {table[i], table[256 + i], table[512 + i]};
    m_doc.hasColourTable = true;
    return true;
  }
  m_in.skip(length);
  return true;
}

bool Reader::imageResources() {
  const std::uint32_t length = m_in.u32be();
  if (!m_in.ok() || length > m_in.remaining()) return fail("the image resources are cut short");
  ByteReader in = m_in.sub(length);
  while (in.remaining() > 0) {
    static constexpr char kSignature[4] = {'8', 'B', 'I', 'M'};
    for (char c : kSignature)
      if (in.u8() != static_cast<std::uint8_t>(c))
        return fail("an image resource does not begin with 8BIM");
    PsdResource r;
    r.id = in.u16be();
    const std::size_t nameLength = in.u8();
    r.name = in.fixedString(nameLength);
    if ((nameLength + 1) % 2) in.skip(1);
    const std::uint32_t size = in.u32be();
    if (!in.ok() || size > in.remaining()) return fail("image resource is cut short");
    const auto data = in.take(size);
    r.data.assign(data.begin(), data.end());
    if ((size % 2) && in.remaining() > 0) in.skip(1);
    m_doc.resources.push_back(std::move(r));
  }
  return true;
}

bool readRect(ByteReader& in, PsdRect& r) {
  r.top = in.i32be();
  r.left = in.i32be();
  r.bottom = in.i32be();
  r.right = in.i32be();
  return in.ok();
}

bool rectSane(const PsdRect& r) {
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  return w >= 0 && h >= 0 && w <= kMaxLayerSide && h <= kMaxLayerSide;
}

bool Reader::layerRecord(ByteReader& in, PsdLayer& layer, std::vector<std::uint32_t>& lengths) {
  if (!readRect(in, layer.bounds)) return fail("a layer record is cut short");
  if (!rectSane(layer.bounds)) return fail("a layer's bounds are not a rectangle we can hold");
  const std::uint16_t channels = in.u16be();
  if (!in.ok() || std::size_t{channels} * 6 > in.remaining())
    return fail("a layer record's channel list is cut short");
  layer.channels.resize(channels);
  for (auto& c : layer.channels) {
    c.id = in.i16be();
    lengths.push_back(in.u32be());
  }
  static constexpr char kSignature[4] = {'8', 'B', 'I', 'M'};
  for (char c : kSignature)
    if (in.u8() != static_cast<std::uint8_t>(c))
      return fail("a layer record's blend signature is not 8BIM");
  in.skip(4 + 4); // blend mode key; opacity, clipping, flags, filler
  const std::uint32_t extraLength = in.u32be();
  if (!in.ok() || extraLength > in.remaining()) return fail("a layer record is cut short");
  ByteReader extra = in.sub(extraLength);
  const std::uint32_t maskLength = extra.u32be();
  if (!extra.ok() || maskLength > extra.remaining())
    return fail("a layer's mask data are cut short");
  ByteReader mask = extra.sub(maskLength);
  if (maskLength >= 16) {
    readRect(mask, layer.maskBounds);
    if (!rectSane(layer.maskBounds))
      return fail("a layer's mask bounds are not a rectangle we can hold");
  }
  const std::uint32_t rangesLength = extra.u32be();
  if (!extra.ok() || rangesLength > extra.remaining())
    return fail("a layer's blending ranges are cut short");
  extra.skip(rangesLength);
  const std::size_t nameLength = extra.u8();
  if (!extra.ok() || nameLength > extra.remaining()) return fail("a layer's name is cut short");
  layer.name = extra.fixedString(nameLength);
  // Padding and additional layer information follow; the name above is what is kept.
  return true;
}

// Checks a channel's stored rows against its size and queues its decode; *why on
// failure.
bool planStored(PsdChannel& channel, std::uint32_t w, std::uint32_t h, std::uint16_t depth,
                bool rle, std::span<const std::uint8_t> counts, std::span<const std::uint8_t> data,
                std::vector<DecodeJob>& jobs, std::string& why) {
  channel.width = w;
  channel.height = h;
  if (w == 0 || h == 0) return true;
  const std::uint32_t rowBytes = rowBytesFor(w, depth);
  if (rle) {
    // Each row's packed length must be able to fill the row (a run gives at most 128
    // bytes for two), so the allocation below stays within a fixed multiple of the input.
    const std::uint64_t least = 2 * ((std::uint64_t{rowBytes} + 127) / 128);
    std::uint64_t total = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint32_t n = (std::uint32_t{counts[2 * y]} << 8) | counts[2 * y + 1];
      if (n < least) {
        why = "a packed row is too short to fill its row";
        return false;
      }
      total += n;
    }
    if (total > data.size()) {
      why = "packed channel data are cut short";
      return false;
    }
    data = data.first(total);
  } else {
    if (std::uint64_t{rowBytes} * h > data.size()) {
      why = "channel data are cut short";
      return false;
    }
    data = data.first(std::size_t{rowBytes} * h);
  }
  DecodeJob job;
  job.out = &channel;
  job.data = data;
  job.counts = counts;
  job.rle = rle;
  job.rowBytes = rowBytes;
  job.expandBits = depth == 1;
  jobs.push_back(job);
  return true;
}

// Deflate gives at most about 1032 bytes for one; a stream said to fill more than this
// many bytes per stored byte cannot, and nothing is allocated for it.
constexpr std::uint64_t kMaxInflateRatio = 1100;

// Inflates one zlib stream into exactly out.size() bytes: false when the stream is
// damaged, ends early or holds more.
bool inflateExactly(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size()); // a channel's length is a u32
  std::size_t done = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const std::size_t room =
        std::min<std::size_t>(out.size() - done, std::numeric_limits<uInt>::max());
    std::uint8_t spare = 0;
    // With the buffer full, one byte of room shows whether the stream holds more.
    z.next_out = room ? out.data() + done : &spare;
    z.avail_out = room ? static_cast<uInt>(room) : 1;
    rc = inflate(&z, Z_NO_FLUSH);
    if (!room && z.avail_out == 0) rc = Z_DATA_ERROR; // more than the channel holds
    done += room - (room ? z.avail_out : 0);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // the stream is cut short
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && done == out.size();
}

// Undoes the row prediction of compression 3: each sample was stored as its difference
// from the one to its left (16-bit samples big-endian, wrapping).
void undoPrediction(std::vector<std::uint8_t>& rows, std::uint32_t w, std::uint32_t h,
                    std::uint16_t depth) {
  const std::size_t rowBytes = std::size_t{w} * (depth / 8);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = rows.data() + rowBytes * y;
    if (depth == 8) {
      for (std::uint32_t x = 1; x < w; ++x) row[x] = static_cast<std::uint8_t>(row[x] + row[x - 1]);
    } else {
      for (std::uint32_t x = 1; x < w; ++x) {
        const unsigned left = (unsigned{row[2 * x - 2]} << 8) | row[2 * x - 1];
        const unsigned v = ((unsigned{row[2 * x]} << 8) | row[2 * x + 1]) + left;
        row[2 * x] = static_cast<std::uint8_t>(v >> 8);
        row[2 * x + 1] = static_cast<std::uint8_t>(v);
      }
    }
  }
}

// A deflate-compressed layer channel (2: rows as they are, 3: with prediction).
bool planDeflatedChannel(PsdChannel& channel, std::uint32_t w, std::uint32_t h, std::uint16_t depth,
                         bool predicted, std::span<const std::uint8_t> stream,
                         std::vector<DecodeJob>& jobs, std::string& why) {
  if (predicted && depth == 1) {
    why = "a 1-bit layer channel says its rows are predicted";
    return false;
  }
  const std::uint64_t size = std::uint64_t{rowBytesFor(w, depth)} * h;
  if (size > stream.size() * kMaxInflateRatio) {
    why = "a compressed layer channel is too short to fill its rows";
    return false;
  }
  std::shared_ptr<std::vector<std::uint8_t>> rows;
  try {
    rows = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    why = "not enough memory for a compressed layer channel";
    return false;
  }
  if (!inflateExactly(stream, *rows)) {
    why = "a compressed layer channel is damaged or does not fill its rows";
    return false;
  }
  if (predicted) undoPrediction(*rows, w, h, depth);
  if (!planStored(channel, w, h, depth, false, {}, *rows, jobs, why)) return false;
  jobs.back().inflated = std::move(rows);
  return true;
}

// A layer channel's stored data: compression word, row lengths for RLE, rows.
bool planStoredChannel(PsdChannel& channel, std::uint32_t w, std::uint32_t h, std::uint16_t depth,
                       std::span<const std::uint8_t> stored, std::vector<DecodeJob>& jobs,
                       std::string& why) {
  channel.width = channel.height = 0;
  if (stored.size() < 2 || w == 0 || h == 0) return true; // nothing stored: an empty channel
  ByteReader c{stored};
  const std::uint16_t compression = c.u16be();
  if (compression == 0) return planStored(channel, w, h, depth, false, {}, c.rest(), jobs, why);
  if (compression == 1) {
    if (std::uint64_t{h} * 2 > c.remaining()) {
      why = "a layer channel's row lengths are cut short";
      return false;
    }
    const auto counts = c.take(std::size_t{h} * 2);
    return planStored(channel, w, h, depth, true, counts, c.rest(), jobs, why);
  }
  if (compression == 2 || compression == 3)
    return planDeflatedChannel(channel, w, h, depth, compression == 3, c.rest(), jobs, why);
  why = "a layer channel's compression " + std::to_string(compression) + " is not known";
  return false;
}

bool Reader::planChannel(PsdChannel& channel, std::uint32_t w, std::uint32_t h, bool rle,
                         std::span<const std::uint8_t> counts, std::span<const std::uint8_t> data) {
  std::string why;
  return planStored(channel, w, h, m_doc.depth, rle, counts, data, m_jobs, why) || fail(why);
}

bool Reader::channelData(ByteReader& in, PsdChannel& channel, std::uint32_t length) {
  if (length > in.remaining()) return fail("layer channel data are cut short");
  const auto stored = in.take(length);
  // The caller has set the channel's size from the layer or mask bounds.
  const std::uint32_t w = channel.width, h = channel.height;
  if (m_defer) {
    // Only where the data lie: they may not be in memory yet.
    channel.packed.pending = length >= 2 && w > 0 && h > 0;
    channel.packed.offset = static_cast<std::size_t>(stored.data() - m_in.bytes().data());
    channel.packed.length = length;
    if (!channel.packed.pending) channel.width = channel.height = 0;
    return true;
  }
  std::string why;
  return planStoredChannel(channel, w, h, m_doc.depth, stored, m_jobs, why) || fail(why);
}

bool Reader::layerAndMaskInfo() {
  const std::uint32_t length = m_in.u32be();
  if (!m_in.ok() || length > m_in.remaining())
    return fail("the layer and mask section is cut short");
  ByteReader section = m_in.sub(length);
  if (length == 0) return true;
  const std::uint32_t infoLength = section.u32be();
  if (!section.ok() || infoLength > section.remaining())
    return fail("the layer information is cut short");
  if (infoLength == 0) return true;
  ByteReader info = section.sub(infoLength);
  // The count and the records are read from what is in memory; the channel data after
  // them may not be (deferred reading).
  const std::size_t infoAt = static_cast<std::size_t>(info.bytes().data() - m_in.bytes().data());
  const std::size_t known = m_knownEnd > infoAt ? m_knownEnd - infoAt : 0;
  const bool limited = known < info.remaining();
  ByteReader head{info.bytes().first(std::min(known, info.remaining()))};
  if (!layerRecords(head)) {
    if (limited) m_needMore = true;
    return false;
  }
  info.skip(head.position());
  for (unsigned i = 0; i < m_doc.layers.size(); ++i) {
    PsdLayer& layer = m_doc.layers[i];
    for (std::size_t k = 0; k < layer.channels.size(); ++k) {
      PsdChannel& c = layer.channels[k];
      const PsdRect& r = c.id == kChannelUserMask ? layer.maskBounds : layer.bounds;
      // The real user mask's rectangle lies in additional data not kept: its pixels
      // are passed over.
      c.width = c.id == kChannelRealUserMask ? 0 : r.width();
      c.height = c.id == kChannelRealUserMask ? 0 : r.height();
      if (!channelData(info, c, m_lengths[i][k])) return false;
    }
  }
  return true;
}

bool Reader::layerRecords(ByteReader& info) {
  const std::int16_t stored = info.i16be();
  if (!info.ok()) return fail("the layer count is cut short");
  m_doc.mergedTransparency = stored < 0;
  const unsigned count = static_cast<unsigned>(stored < 0 ? -std::int32_t{stored} : stored);
  // A record takes at least 34 bytes, so the count cannot outrun the data.
  if (std::size_t{count} * 34 > info.remaining()) return fail("the layer records are cut short");
  m_doc.layers.resize(count);
  m_lengths.assign(count, {});
  for (unsigned i = 0; i < count; ++i)
    if (!layerRecord(info, m_doc.layers[i], m_lengths[i])) return false;
  return true;
}

bool Reader::mergedImage() {
  const std::uint16_t compression = m_in.u16be();
  if (!m_in.ok()) return fail("the merged image is missing");
  if (compression != 0 && compression != 1)
    return fail("merged image compression " + std::to_string(compression) + " is not supported");
  const std::uint32_t w = m_doc.width, h = m_doc.height;
  const std::uint32_t rowBytes = rowBytesFor(w, m_doc.depth);
  m_doc.merged.resize(m_doc.channelCount);
  if (compression == 0) {
    for (auto& c : m_doc.merged) {
      const std::uint64_t size = std::uint64_t{rowBytes} * h;
      if (size > m_in.remaining()) return fail("the merged image is cut short");
      const auto data = m_in.take(size);
      if (!planChannel(c, w, h, false, {}, data)) return false;
    }
    return true;
  }
  const std::uint64_t countBytes = std::uint64_t{h} * 2 * m_doc.channelCount;
  if (countBytes > m_in.remaining()) return fail("the merged image's row lengths are cut short");
  const auto counts = m_in.take(countBytes);
  for (std::size_t k = 0; k < m_doc.merged.size(); ++k) {
    const auto mine = counts.subspan(k * h * 2, std::size_t{h} * 2);
    std::uint64_t total = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      total += (std::uint32_t{mine[2 * y]} << 8) | mine[2 * y + 1];
    if (total > m_in.remaining()) return fail("the merged image is cut short");
    const auto data = m_in.take(total);
    if (!planChannel(m_doc.merged[k], w, h, true, mine, data)) return false;
  }
  return true;
}

// Decodes rows [band.firstRow, band.endRow) of a job into its (allocated) samples.
bool decodeBand(const Band& band, std::vector<std::uint8_t>& scratch) {
  const DecodeJob& job = *band.job;
  PsdChannel& c = *job.out;
  const std::size_t outRow = job.expandBits ? c.width : job.rowBytes;
  std::size_t pos = band.dataOffset;
  for (std::uint32_t y = band.firstRow; y < band.endRow; ++y) {
    std::uint8_t* dst = c.samples.data() + std::size_t{y} * outRow;
    std::uint8_t* rowOut = job.expandBits ? scratch.data() : dst;
    if (job.rle) {
      const std::size_t n = (std::size_t{job.counts[2 * y]} << 8) | job.counts[2 * y + 1];
      if (!unpackBitsRow(job.data.subspan(pos, n), {rowOut, job.rowBytes})) return false;
      pos += n;
    } else {
      std::memcpy(rowOut, job.data.data() + pos, job.rowBytes);
      pos += job.rowBytes;
    }
    if (job.expandBits)
      for (std::uint32_t x = 0; x < c.width; ++x) dst[x] = (rowOut[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

// Allocates every job's samples and decodes them; large sets of jobs in bands of rows on
// every hardware thread. A job whose rows do not decode is marked in `failed` (when
// given) and its channel emptied; answers whether all decoded.
bool runJobs(std::vector<DecodeJob>& jobs, std::uint64_t parallelThreshold) {
  std::uint64_t samples = 0;
  for (const auto& job : jobs) samples += std::uint64_t{job.out->width} * job.out->height;
  // Allocation comes only now, once every size has been checked against the input.
  for (auto& job : jobs) {
    PsdChannel& c = *job.out;
    platform::resizeLarge(c.samples,
                          std::size_t{job.expandBits ? c.width : job.rowBytes} * c.height);
  }
  const bool parallel =
      parallelThreshold != 0 && samples >= parallelThreshold && platform::hardwareThreads() > 1;
  // Bands of rows, so that one huge channel still spreads over every thread.
  std::vector<Band> bands;
  const std::uint32_t bandRows = parallel ? 256 : 0xFFFFFFFFu;
  for (const auto& job : jobs) {
    std::size_t offset = 0;
    const std::uint32_t h = job.out->height;
    for (std::uint32_t y = 0; y < h;) {
      const std::uint32_t end = std::min<std::uint64_t>(h, std::uint64_t{y} + bandRows);
      bands.push_back({&job, y, end, offset});
      for (; y < end; ++y)
        offset += job.rle ? ((std::size_t{job.counts[2 * y]} << 8) | job.counts[2 * y + 1])
                          : job.rowBytes;
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::atomic<bool>> jobFailed(jobs.size());
  auto worker = [&](unsigned) {
    std::vector<std::uint8_t> scratch;
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= bands.size()) return;
      const Band& b = bands[i];
      if (b.job->expandBits && scratch.size() < b.job->rowBytes) scratch.resize(b.job->rowBytes);
      if (!decodeBand(b, scratch)) {
        failed = true;
        jobFailed[static_cast<std::size_t>(b.job - jobs.data())] = true;
      }
    }
  };
  if (parallel)
    platform::forParts(
        std::min<unsigned>(platform::hardwareThreads(),
                           static_cast<unsigned>(std::max<std::size_t>(bands.size(), 1))),
        worker);
  else
    worker(0);
  for (std::size_t k = 0; k < jobs.size(); ++k)
    if (jobFailed[k]) {
      PsdChannel& c = *jobs[k].out;
      c.samples = {};
      c.width = c.height = 0;
      c.damaged = true;
    }
  return !failed;
}

bool Reader::decodeAll(const PsdReadOptions& options) {
  if (!runJobs(m_jobs, options.parallelThreshold))
    return fail("packed channel data do not fill their rows");
  return true;
}

bool Reader::read(const PsdReadOptions& options) {
  if (!header() || !colourModeData() || !imageResources() || !layerAndMaskInfo() || !mergedImage())
    return false;
  try {
    return decodeAll(options);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for the document's pixels");
  }
}

} // namespace

namespace {

bool readWith(std::span<const std::uint8_t> bytes, PsdDocument& doc, std::string* error,
              const PsdReadOptions& options, bool defer) {
  doc = PsdDocument{};
  Reader reader{bytes, doc, defer};
  if (reader.read(options)) return true;
  if (error) *error = reader.error();
  doc = PsdDocument{};
  return false;
}

bool anyPending(const PsdDocument& doc) {
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layerPending(i)) return true;
  return false;
}

// ---- Reading a file in parts ---------------------------------------------------------
//
// A large document is mostly its layers' channel data, which the first bitmap does not
// need. The file is read into a buffer of its size whose pages are only touched where
// bytes are read: the head up to the layer records, and the merged image at the end.
// Each layer's channel data are read into their place when the layer is decoded, after
// checking that the file still has the size and time it had.

class PartFile {
public:
  bool open(const std::filesystem::path& path, std::string& why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      why = path.string() + ": not a regular file";
      return false;
    }
    m_size = std::filesystem::file_size(path, ec);
    if (ec) {
      why = path.string() + ": " + ec.message();
      return false;
    }
    m_time = std::filesystem::last_write_time(path, ec);
    m_path = path;
    m_bytes = std::make_shared_for_overwrite<std::uint8_t[]>(std::max<std::uint64_t>(m_size, 1));
    return true;
  }
  std::size_t size() const { return m_size; }
  std::span<const std::uint8_t> bytes() const { return {m_bytes.get(), m_size}; }
  std::shared_ptr<std::uint8_t[]> owner() const { return m_bytes; }

  // Reads [offset, offset + length) into its place; false when the file has changed
  // or ends early.
  bool read(std::size_t offset, std::size_t length) const {
    if (length == 0) return true;
    if (offset > m_size || length > m_size - offset) return false;
    std::error_code ec;
    if (std::filesystem::file_size(m_path, ec) != m_size || ec ||
        std::filesystem::last_write_time(m_path, ec) != m_time || ec)
      return false;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(m_bytes.get() + offset), static_cast<std::streamsize>(length));
    return static_cast<std::size_t>(in.gcount()) == length;
  }

private:
  std::filesystem::path m_path;
  std::size_t m_size = 0;
  std::filesystem::file_time_type m_time;
  std::shared_ptr<std::uint8_t[]> m_bytes;
};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// 1: read with the layers' data left in the file; 0: not a document this way can
// read (read it whole instead); -1: failed for good (*error set).
int readInParts(const std::filesystem::path& path, PsdDocument& doc, std::string& why,
                const PsdReadOptions& options) {
  auto file = std::make_shared<PartFile>();
  if (!file->open(path, why)) return 0;
  const std::size_t size = file->size();
  // Head: header and the three section lengths, each read as far as needed.
  std::size_t have = std::min<std::size_t>(size, 65536);
  if (size < 34 || !file->read(0, have)) return 0;
  auto need = [&](std::size_t end) {
    if (end <= have) return true;
    if (end > size || !file->read(have, end - have)) return false;
    have = end;
    return true;
  };
  const auto b = file->bytes();
  if (b[0] != '8' || b[1] != 'B' || b[2] != 'P' || b[3] != 'S') {
    why = "not a PSD document (no 8BPS signature)";
    return -1;
  }
  const std::uint64_t colourEnd = 30 + std::uint64_t{be32(b, 26)};
  if (colourEnd + 4 > size || !need(colourEnd + 4)) return 0;
  const std::uint64_t resourcesEnd = colourEnd + 4 + be32(b, colourEnd);
  if (resourcesEnd + 4 > size || !need(resourcesEnd + 4)) return 0;
  const std::uint64_t sectionLength = be32(b, resourcesEnd);
  const std::uint64_t mergedAt = resourcesEnd + 4 + sectionLength;
  if (mergedAt > size) return 0;
  // The layer section's start, then the merged image to the end.
  std::size_t knownEnd = static_cast<std::size_t>(
      resourcesEnd + 4 + std::min<std::uint64_t>(sectionLength, options.firstRecordBytes));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!need(knownEnd) || !file->read(mergedAt, size - mergedAt)) return 0;
    doc = PsdDocument{};
    Reader reader{b, doc, true, knownEnd};
    if (reader.read(options)) {
      if (anyPending(doc)) {
        auto source = std::make_shared<PsdSource>();
        source->owner = file;
        source->bytes = b;
        source->fetch = [file](std::size_t offset, std::size_t length) {
          return file->read(offset, length);
        };
        doc.source = std::move(source);
      }
      return 1;
    }
    if (!reader.needMore()) {
      why = reader.error();
      doc = PsdDocument{};
      return -1;
    }
    knownEnd = static_cast<std::size_t>(mergedAt); // records beyond the first part: all of it
  }
  return 0;
}

} // namespace

bool readPsd(std::span<const std::uint8_t> bytes, PsdDocument& doc, std::string* error,
             const PsdReadOptions& options) {
  return readWith(bytes, doc, error, options, false);
}

bool readPsd(std::shared_ptr<const std::vector<std::uint8_t>> bytes, PsdDocument& doc,
             std::string* error, const PsdReadOptions& options) {
  if (!bytes) return readWith({}, doc, error, options, false);
  if (!readWith(*bytes, doc, error, options, options.deferLayerPixels)) return false;
  if (anyPending(doc)) {
    auto source = std::make_shared<PsdSource>();
    source->bytes = *bytes;
    source->owner = std::move(bytes);
    doc.source = std::move(source);
  }
  return true;
}

bool PsdDocument::layerPending(std::size_t index) const {
  if (index >= layers.size()) return false;
  for (const auto& c : layers[index].channels)
    if (c.packed.pending) return true;
  return false;
}

bool PsdDocument::decodeLayer(std::size_t index, std::uint64_t parallelThreshold) {
  if (!layerPending(index)) return true;
  std::vector<DecodeJob> jobs;
  const std::span<const std::uint8_t> all =
      source ? source->bytes : std::span<const std::uint8_t>{};
  bool ok = true;
  for (auto& c : layers[index].channels) {
    PsdPackedData& p = c.packed;
    if (!p.pending) continue;
    p.pending = false;
    const std::uint32_t w = c.width, h = c.height;
    std::string why;
    // The range was checked against the document's size when it was read.
    const bool there = p.offset <= all.size() && p.length <= all.size() - p.offset &&
                       (!source->fetch || source->fetch(p.offset, p.length));
    if (!there || !planStoredChannel(c, w, h, depth, all.subspan(p.offset, p.length), jobs, why)) {
      c.samples = {};
      c.width = c.height = 0;
      c.damaged = true;
      ok = false;
    }
  }
  try {
    ok = runJobs(jobs, parallelThreshold) && ok;
  } catch (const std::bad_alloc&) {
    for (auto& job : jobs) {
      job.out->samples = {};
      job.out->width = job.out->height = 0;
      job.out->damaged = true;
    }
    ok = false;
  }
  if (!anyPending(*this)) source.reset();
  return ok;
}

bool readPsdFile(const std::filesystem::path& path, PsdDocument& doc, std::string* error,
                 const PsdReadOptions& options) {
  std::string why;
  if (options.deferLayerPixels) {
    try {
      const int parts = readInParts(path, doc, why, options);
      if (parts > 0) return true;
      if (parts < 0) {
        if (error) *error = path.string() + ": " + why;
        return false;
      }
    } catch (const std::bad_alloc&) {
      doc = PsdDocument{};
      if (error) *error = path.string() + ": not enough memory";
      return false;
    }
    why.clear();
  }
  auto bytes = platform::readWholeFile(path, &why);
  if (!bytes) {
    doc = PsdDocument{};
    if (error) *error = why;
    return false;
  }
  if (readPsd(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), doc, &why,
              options))
    return true;
  if (error) *error = path.string() + ": " + why;
  return false;
}

} // namespace psd
