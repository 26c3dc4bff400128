/*
 * Reads a Standard MIDI File of format 0 or 1 from a MidiSource and converts it into a buffer of
 * stream events. openMidiFile gives a source over a file descriptor, and memoryMidiSource gives
 * one over bytes in memory. MidiConverter::open checks the header, finds every MTrk chunk and
 * gives each track a read buffer, then reset reads each track's first delta. convertToBuffer
 * merges the tracks by due tick and writes 12-byte records until the buffer is full or the file
 * ends, holding over an event that did not fit. readStreamEvent reads those records back.
 */
#include "facetor_media/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace facetor::media {

namespace {

class FdSource final : public MidiSource {
public:
  // Owns the descriptor and closes it on destruction.
  FdSource(int fd, std::uint64_t size) : m_fd{fd}, m_size{size} {}
  ~FdSource() override { ::close(m_fd); }
  std::uint64_t size() const override { return m_size; }
  // pread leaves the descriptor's position alone, so reads at different offsets do not disturb one
  // another. A read interrupted by a signal is retried, while end of file or an error ends the
  // loop with a count that may be short.
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

private:
  int m_fd;
  std::uint64_t m_size;
};

class MemorySource final : public MidiSource {
public:
  // Holds only a view, so the bytes must outlive the source.
  explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes{bytes} {}
  std::uint64_t size() const override { return m_bytes.size(); }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // A read starting past the end returns 0, and one that straddles the end returns only the
    // bytes up to it.
    if (offset >= m_bytes.size()) return 0;
    const auto n = std::min<std::size_t>(out.size(), m_bytes.size() - offset);
    std::memcpy(out.data(), m_bytes.data() + offset, n);
    return n;
  }

private:
  std::span<const std::uint8_t> m_bytes;
};

// Being the largest value, it never wins the search for the earliest track, so ended tracks drop
// out without a flag check.
constexpr std::uint64_t kEnded = ~std::uint64_t{0}; // due time of a track that has ended

// Appends " (detail)" and a newline after removing one trailing newline from the message, so "X\n"
// with "no tracks" gives "X (no tracks)\n". It always returns false.
bool fail(std::string* error, std::string_view message, std::string_view detail = {}) {
  if (error) {
    *error = message;
    if (!detail.empty()) {
      if (!error->empty() && error->back() == '\n') error->pop_back();
      *error += " (";
      *error += detail;
      *error += ")\n";
    }
  }
  return false;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(std::uint16_t{p[0]} << 8 | p[1]);
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Data bytes after a channel status byte.
int channelDataBytes(std::uint8_t status) {
  // Program change (0xC0) and channel pressure (0xD0) take one data byte; the other channel
  // messages take two.
  const std::uint8_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

} // namespace

// Only regular files are accepted, and the descriptor is closed on any failure. The error text
// fills the kMidiOpenFailed format with the path, cut to 4096 bytes. The size is fixed at open
// from fstat.
std::unique_ptr<MidiSource> openMidiFile(const std::filesystem::path& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (error) {
      char text[4096];
      std::snprintf(text, sizeof text, kMidiOpenFailed, path.c_str());
      *error = text;
    }
    return nullptr;
  }
  return std::make_unique<FdSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<MidiSource> memoryMidiSource(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

void MidiConverter::close() {
  m_source.reset();
  ifs = {};
  m_hasPending = false;
  m_tkLastEmitted = 0;
  m_tkEnd = 0;
  m_due.clear();
}

bool MidiConverter::open(std::unique_ptr<MidiSource> source, std::string* error) {
  // Closing first means a failed open leaves the converter empty.
  close();
  if (!source) return fail(error, kMidiFileSystemError);
  try {
    const std::uint64_t fileLength = source->size();
    std::uint8_t head[14];
    // The 14 bytes are the chunk id, a big-endian 32-bit length and three 16-bit fields: format,
    // track count and time division.
    if (fileLength < sizeof head || source->readAt(0, head) != sizeof head)
      return fail(error, kMidiCorrupt, "too short for a MIDI header");
    if (std::memcmp(head, "MThd", 4) != 0) return fail(error, kMidiCorrupt, "no MThd chunk");
    const std::uint32_t headerLength = be32(head + 4);
    if (headerLength < 6) return fail(error, kMidiCorrupt, "MThd shorter than 6 bytes");
    // fileLength is at least 14 here, so fileLength - 8 cannot wrap.
    if (headerLength > fileLength - 8) return fail(error, kMidiCorrupt, "MThd runs past the end");
    MIDIFILEHDR hdr{be16(head + 8), be16(head + 10), be16(head + 12)};
    if (hdr.wFormat > 1)
      return fail(error, kMidiCorrupt,
                  "format " + std::to_string(hdr.wFormat) + " (formats 0 and 1 are played)");
    if (hdr.wTrackCount == 0) return fail(error, kMidiCorrupt, "no tracks");
    // With the top bit clear, the division is ticks per quarter note and must not be 0. With it
    // set, it is the SMPTE form, and its low byte (ticks per frame) must not be 0.
    if ((hdr.wTimeDivision & 0x8000) == 0 ? hdr.wTimeDivision == 0
                                          : (hdr.wTimeDivision & 0xFF) == 0)
      return fail(error, kMidiCorrupt, "time division of 0");
    // Each track needs at least its 8-byte chunk header: refuse impossible counts
    // before anything is allocated per track.
    std::uint64_t offset = 8 + std::uint64_t{headerLength};
    // With 3 tracks, at least 24 bytes must follow the header. The offset has already skipped any
    // header bytes beyond the first 6.
    if (std::uint64_t{hdr.wTrackCount} * 8 > fileLength - offset)
      return fail(error, kMidiCorrupt, "more tracks than the file can hold");

    INFILESTATE state;
    state.cbFileLength = fileLength;
    state.dwFormat = hdr.wFormat;
    state.dwTrackCount = hdr.wTrackCount;
    state.dwTimeDivision = hdr.wTimeDivision;
    try {
      state.pitsTracks.resize(hdr.wTrackCount);
    } catch (const std::bad_alloc&) {
      return fail(error, kMidiOutOfMemory);
    }
    for (std::uint32_t i = 0; i < state.dwTrackCount; ++i) {
      INTRACKSTATE& t = state.pitsTracks[i];
      // Skip chunks of other kinds until the next track.
      for (;;) {
        std::uint8_t chunk[8];
        // A track is reported by its number from 1 when its chunk header cannot be read whole.
        if (fileLength - offset < 8 || source->readAt(offset, chunk) != 8)
          return fail(error, kMidiCorrupt, "track " + std::to_string(i + 1) + " is missing");
        const std::uint32_t length = be32(chunk + 4);
        offset += 8;
        if (length > fileLength - offset)
          return fail(error, kMidiCorrupt,
                      "chunk at offset " + std::to_string(offset - 8) + " runs past the end");
        if (std::memcmp(chunk, "MTrk", 4) == 0) {
          t.dwTrackLength = length;
          t.foTrackStart = offset;
          offset += length;
          break;
        }
        offset += length;
      }
      try {
        // A track gets a buffer of its own length, up to kTrackBufferSize. A zero-length track
        // gets an empty buffer, and rewindTrack marks it ended.
        t.pTrackStart.resize(std::min<std::size_t>(kTrackBufferSize, t.dwTrackLength));
      } catch (const std::bad_alloc&) {
        return fail(error, kMidiNoTrackMemory);
      }
    }
    // Source and state are committed only after every track was found. If reset then fails, the
    // converter is closed again.
    m_source = std::move(source);
    ifs = std::move(state);
    if (!reset(error)) {
      close();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    close();
    return fail(error, kMidiOutOfMemory);
  }
}

// Every event in a track is preceded by a delta, so the first delta read here is the tick at which
// the track's first event is due.
bool MidiConverter::rewindTrack(INTRACKSTATE& t, std::string* error) {
  t.fdwTrack = 0;
  t.byRunningStatus = 0;
  t.tkNextEventDue = 0;
  t.foNextReadStart = t.foTrackStart;
  t.dwLeftOnDisk = t.dwTrackLength;
  t.dwLeftInBuffer = 0;
  t.pTrackCurrent = 0;
  if (t.dwTrackLength == 0) {
    t.fdwTrack |= ITS_F_ENDOFTRK;
    return true;
  }
  std::uint32_t delta = 0;
  if (!readTrackVarLen(t, delta, error)) return false;
  t.tkNextEventDue = delta;
  return true;
}

bool MidiConverter::reset(std::string* error) {
  if (!m_source) return fail(error, kMidiFileSystemError);
  m_hasPending = false;
  m_tkLastEmitted = 0;
  m_tkEnd = 0;
  // m_due mirrors each track's next due tick, or kEnded, and is the array that convertToBuffer
  // searches.
  m_due.assign(ifs.pitsTracks.size(), kEnded);
  for (std::size_t i = 0; i < ifs.pitsTracks.size(); ++i) {
    INTRACKSTATE& t = ifs.pitsTracks[i];
    if (!rewindTrack(t, error)) return false;
    m_due[i] = (t.fdwTrack & ITS_F_ENDOFTRK) ? kEnded : t.tkNextEventDue;
  }
  return true;
}

std::uint64_t MidiConverter::bytesConsumed() const {
  std::uint64_t n = 0;
  // For each track this counts its length minus the bytes still on disk and the bytes read into
  // the buffer but not yet used.
  for (const auto& t : ifs.pitsTracks) n += t.dwTrackLength - t.dwLeftOnDisk - t.dwLeftInBuffer;
  return n;
}

bool MidiConverter::refillTrackBuffer(INTRACKSTATE& t, std::string* error) {
  // Needing more bytes when none are left on disk means that the last event was cut off.
  if (t.dwLeftOnDisk == 0) return fail(error, kMidiCorrupt, "a track ends inside an event");
  const std::size_t n = std::min<std::size_t>(t.pTrackStart.size(), t.dwLeftOnDisk);
  // Bytes past the source's size are refused before reading, and a read that returns fewer bytes
  // counts as a short read.
  if (t.foNextReadStart + n > m_source->size()) return fail(error, kMidiSeekFailed);
  if (m_source->readAt(t.foNextReadStart, std::span{t.pTrackStart.data(), n}) != n)
    return fail(error, kMidiShortRead);
  t.foNextReadStart += n;
  t.dwLeftOnDisk -= static_cast<std::uint32_t>(n);
  t.dwLeftInBuffer = static_cast<std::uint32_t>(n);
  t.pTrackCurrent = 0;
  return true;
}

bool MidiConverter::readTrackByte(INTRACKSTATE& t, std::uint8_t& out, std::string* error) {
  if (t.dwLeftInBuffer == 0 && !refillTrackBuffer(t, error)) return false;
  out = t.pTrackStart[t.pTrackCurrent++];
  --t.dwLeftInBuffer;
  return true;
}

// A value is up to 4 bytes of 7 bits each, most significant first, and a byte with its top bit
// clear ends it. 0x81 0x00 gives 128. A fifth byte is refused, so values stop at 0x0FFFFFFF.
bool MidiConverter::readTrackVarLen(INTRACKSTATE& t, std::uint32_t& out, std::string* error) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    if (!readTrackByte(t, b, error)) return false;
    out = (out << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return fail(error, kMidiCorrupt, "a variable-length number longer than 4 bytes");
}

// Fills e with the event due at the track's current tick, then reads the following delta and adds
// it to that tick. Only statuses below 0xF0 set running status; system-exclusive and meta events
// leave it unchanged.
bool MidiConverter::getTrackEvent(INTRACKSTATE& t, TEMPEVENT& e, std::string* error) {
  e.tkEvent = t.tkNextEventDue;
  e.byShortData = {};
  e.dwEventLength = 0;
  e.pLongData.clear();
  std::uint8_t status = 0;
  if (!readTrackByte(t, status, error)) return false;
  std::uint8_t first = 0;
  bool haveFirst = false;
  if (status < 0x80) {
    // Running status: the byte read is the first data byte.
    if (t.byRunningStatus == 0) return fail(error, kMidiCorrupt, "data byte without a status");
    first = status;
    haveFirst = true;
    status = t.byRunningStatus;
  }
  if (status < 0xF0) {
    t.byRunningStatus = status;
    e.byShortData[0] = status;
    const int n = channelDataBytes(status);
    for (int i = 0; i < n; ++i) {
      std::uint8_t b = 0;
      if (i == 0 && haveFirst) {
        b = first;
      } else if (!readTrackByte(t, b, error)) {
        return false;
      }
      if (b >= 0x80) return fail(error, kMidiCorrupt, "a status byte where data was expected");
      e.byShortData[1 + static_cast<std::size_t>(i)] = b;
    }
  } else if (status == 0xF0 || status == 0xF7) {
    std::uint32_t length = 0;
    if (!readTrackVarLen(t, length, error)) return false;
    // The length is checked in 64 bits against all bytes left in the track before any byte is
    // read, so the sum cannot wrap.
    if (length > t.dwLeftInBuffer + std::uint64_t{t.dwLeftOnDisk})
      return fail(error, kMidiCorrupt, "a system-exclusive message runs past its track");
    e.byShortData[0] = status;
    // 0xF0 messages are sent with their status byte; 0xF7 escapes carry raw bytes.
    if (status == 0xF0) e.pLongData.push_back(0xF0);
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint8_t b = 0;
      if (!readTrackByte(t, b, error)) return false;
      e.pLongData.push_back(b);
    }
    e.dwEventLength = static_cast<std::uint32_t>(e.pLongData.size());
  } else if (status == 0xFF) {
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    if (!readTrackByte(t, type, error) || !readTrackVarLen(t, length, error)) return false;
    if (length > t.dwLeftInBuffer + std::uint64_t{t.dwLeftOnDisk})
      return fail(error, kMidiCorrupt, "a meta event runs past its track");
    e.byShortData[0] = 0xFF;
    e.byShortData[1] = type;
    std::array<std::uint8_t, 3> tempo{};
    for (std::uint32_t i = 0; i < length; ++i) {
      std::uint8_t b = 0;
      if (!readTrackByte(t, b, error)) return false;
      if (i < 3) tempo[i] = b;
    }
    // End of track records its tick as a candidate end of the file. It returns without reading a
    // further delta, because the track is over.
    if (type == 0x2F) {
      t.fdwTrack |= ITS_F_ENDOFTRK;
      m_tkEnd = std::max(m_tkEnd, e.tkEvent);
      return true;
    }
    // A tempo is three bytes of microseconds per quarter note, kept in byShortData[1..3] with
    // dwEventLength 3. Other meta events keep dwEventLength 0 and are skipped later.
    if (type == 0x51) {
      if (length != 3) return fail(error, kMidiCorrupt, "a tempo event that is not 3 bytes");
      e.byShortData[1] = tempo[0];
      e.byShortData[2] = tempo[1];
      e.byShortData[3] = tempo[2];
      e.dwEventLength = 3;
    }
  } else {
    return fail(error, kMidiCorrupt, "a system message that files cannot hold");
  }
  // The next event's delta, unless the track's bytes are used up (a track without an
  // end-of-track event ends there).
  if (t.dwLeftInBuffer == 0 && t.dwLeftOnDisk == 0) {
    t.fdwTrack |= ITS_F_ENDOFTRK;
    return true;
  }
  std::uint32_t delta = 0;
  if (!readTrackVarLen(t, delta, error)) return false;
  t.tkNextEventDue += delta;
  return true;
}

// Returns false only when the record does not fit, and then leaves info unchanged. A record is 12
// bytes: the delta since the last emitted event, a zero word, and the event word with its kind in
// the top byte. Long data follows, padded to a multiple of 4, so 5 bytes take 8. A short message
// packs status, data1 and data2 into the low three bytes.
bool MidiConverter::addEventToStreamBuffer(const TEMPEVENT& e, ConvertInfo& info) {
  std::uint32_t word = 0;
  std::size_t extra = 0;
  if (e.byShortData[0] == 0) {
    word = std::uint32_t{MEVT_NOP} << 24; // marks the end of the file's time
  } else if (e.byShortData[0] == 0xFF) {
    if (e.dwEventLength != 3) return true; // a meta event the stream does not carry
    word = std::uint32_t{MEVT_TEMPO} << 24 | std::uint32_t{e.byShortData[1]} << 16 |
           std::uint32_t{e.byShortData[2]} << 8 | e.byShortData[3];
  } else if (e.byShortData[0] == 0xF0 || e.byShortData[0] == 0xF7) {
    if (e.pLongData.empty()) return true;
    word = std::uint32_t{MEVT_LONGMSG} << 24 | e.dwEventLength;
    extra = (e.pLongData.size() + 3) & ~std::size_t{3};
  } else {
    word = std::uint32_t{MEVT_SHORTMSG} << 24 | e.byShortData[0] |
           std::uint32_t{e.byShortData[1]} << 8 | std::uint32_t{e.byShortData[2]} << 16;
  }
  // Deltas too large for one word go out as no-op events first.
  std::uint64_t delta = e.tkEvent - m_tkLastEmitted;
  // A delta of 0x100000005 gives one no-op of 0xFFFFFFFF ticks, then the event with delta 6, so
  // need is 24 plus any long data.
  const std::size_t nops = delta > 0xFFFFFFFFu ? static_cast<std::size_t>(delta / 0xFFFFFFFFu) : 0;
  const std::size_t need = 12 * (nops + 1) + extra;
  if (info.dwMaxLength - info.dwBytesRecorded < need) return false;
  // The first record written after dwStartOffset sets tkStart.
  if (info.dwBytesRecorded == info.dwStartOffset) info.tkStart = e.tkEvent;
  std::uint8_t* p = info.data.data() + info.dwBytesRecorded;
  for (std::size_t i = 0; i < nops; ++i, p += 12) {
    putLe32(p, 0xFFFFFFFFu);
    putLe32(p + 4, 0);
    putLe32(p + 8, std::uint32_t{MEVT_NOP} << 24);
    delta -= 0xFFFFFFFFu;
  }
  putLe32(p, static_cast<std::uint32_t>(delta));
  putLe32(p + 4, 0);
  putLe32(p + 8, word);
  if (extra) {
    std::memcpy(p + 12, e.pLongData.data(), e.pLongData.size());
    std::memset(p + 12 + e.pLongData.size(), 0, extra - e.pLongData.size());
  }
  info.dwBytesRecorded += static_cast<std::uint32_t>(need);
  m_tkLastEmitted = e.tkEvent;
  return true;
}

// Writing starts at dwStartOffset, capped at dwMaxLength, and the bytes before it are left
// untouched. bTimesUp means the buffer filled first; Done comes only when nothing is left to
// write.
ConvertResult MidiConverter::convertToBuffer(ConvertInfo& info, std::string* error) {
  if (!m_source) {
    fail(error, kMidiFileSystemError);
    return ConvertResult::Error;
  }
  if (info.data.size() < info.dwMaxLength) info.data.resize(info.dwMaxLength);
  info.dwBytesRecorded = std::min(info.dwStartOffset, info.dwMaxLength);
  info.bTimesUp = false;
  try {
    for (;;) {
      if (m_hasPending) {
        if (addEventToStreamBuffer(m_event, info)) {
          m_hasPending = false;
        } else if (info.dwBytesRecorded == info.dwStartOffset) {
          // The dropped event's time is carried by the delta of the next event that is written,
          // because m_tkLastEmitted is not advanced.
          m_hasPending = false; // larger than a whole buffer: can never be sent
        } else {
          info.bTimesUp = true;
          return ConvertResult::Ok;
        }
      }
      // The track with the earliest event; the first such track on a tie.
      std::size_t next = m_due.size();
      std::uint64_t earliest = kEnded;
      // Written without a branch: which track wins changes from event to event.
      for (std::size_t i = 0; i < m_due.size(); ++i) {
        const bool earlier = m_due[i] < earliest;
        earliest = earlier ? m_due[i] : earliest;
        next = earlier ? i : next;
      }
      if (next == m_due.size()) {
        // The file lasts until its last end-of-track: a no-op there keeps that time
        // (a loop starts again only then).
        if (m_tkEnd > m_tkLastEmitted) {
          // If the last note is at tick 960 and the last end-of-track is at 1920, a no-op with
          // delta 960 is written. The next pass then finds m_tkEnd equal to m_tkLastEmitted and
          // returns Done.
          m_event.tkEvent = m_tkEnd;
          m_event.byShortData = {};
          m_event.dwEventLength = 0;
          m_event.pLongData.clear();
          m_hasPending = true;
          continue;
        }
        return ConvertResult::Done;
      }
      // The event is read into the one held-over slot (its buffers are reused).
      INTRACKSTATE& t = ifs.pitsTracks[next];
      if (!getTrackEvent(t, m_event, error)) return ConvertResult::Error;
      m_due[next] = (t.fdwTrack & ITS_F_ENDOFTRK) ? kEnded : t.tkNextEventDue;
      // End-of-track and unknown meta events carry nothing into the stream.
      if (m_event.byShortData[0] == 0xFF && m_event.dwEventLength != 3) continue;
      m_hasPending = true;
    }
  } catch (const std::bad_alloc&) {
    fail(error, kMidiOutOfMemory);
    return ConvertResult::Error;
  }
}

std::optional<StreamEvent> readStreamEvent(std::span<const std::uint8_t> buffer,
                                           std::size_t& offset) {
  // Returns nothing, and leaves offset unchanged, when fewer than 12 bytes remain or the padded
  // long data would run past the buffer. Any kind with the MEVT_LONGMSG bits set is read as a long
  // message whose length is the low 24 bits. data excludes the padding, but offset steps over it.
  if (offset > buffer.size() || buffer.size() - offset < 12) return std::nullopt;
  const std::uint8_t* p = buffer.data() + offset;
  StreamEvent ev;
  ev.delta = le32(p);
  const std::uint32_t word = le32(p + 8);
  ev.kind = static_cast<std::uint8_t>(word >> 24);
  ev.value = word & 0xFFFFFF;
  std::size_t size = 12;
  if (ev.kind & MEVT_LONGMSG) {
    ev.kind = MEVT_LONGMSG;
    const std::size_t padded = (std::size_t{ev.value} + 3) & ~std::size_t{3};
    if (buffer.size() - offset - 12 < padded) return std::nullopt;
    ev.data = buffer.subspan(offset + 12, ev.value);
    size += padded;
  }
  offset += size;
  return ev;
}

} // namespace facetor::media
