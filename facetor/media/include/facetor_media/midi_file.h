// midi_file.h: the standard MIDI file reader and the converter that merges its tracks
// into stream buffers.
//
// Usage:
//   MidiConverter conv;
//   if (!conv.open(openMidiFile(path, &err), &err)) ...;  // header + first track reads
//   ConvertInfo buf;                                       // one stream buffer
//   while (conv.convertToBuffer(buf) == ConvertResult::Ok) play(buf);  // Done at the end
//
// A file is never read whole: each track keeps a read buffer of at most 64 KB that is
// refilled from the file as the track is consumed, so a track may be of any length.
// Every length is checked against the file before it is used, every loop ends on any
// input, and allocations are bounded by the file's size (a header that claims 65535
// tracks in a 100-byte file is refused before any buffer is made).
//
// Stream buffers hold events as three little-endian 32-bit words (delta ticks since
// the previous event in the stream, stream id 0, event word) followed, for long
// events, by the data padded to a multiple of 4 bytes. The event word's top byte is
// the kind: MEVT_SHORTMSG (status and data bytes in the low 24 bits), MEVT_TEMPO
// (microseconds per quarter note), MEVT_NOP (time passes: long gaps, and the file's
// end-of-track time as its last event), or MEVT_LONGMSG (data length).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace facetor::media {

inline constexpr std::size_t kTrackBufferSize = 64 * 1024; // one track read
inline constexpr std::size_t kStreamBufferSize = 35536;    // one stream buffer

inline constexpr std::uint8_t MEVT_SHORTMSG = 0x00;
inline constexpr std::uint8_t MEVT_TEMPO = 0x01;
inline constexpr std::uint8_t MEVT_NOP = 0x02;
inline constexpr std::uint8_t MEVT_LONGMSG = 0x80;

inline constexpr std::uint32_t ITS_F_ENDOFTRK = 0x1;

// The file's messages, used exactly.
inline constexpr const char* kMidiOpenFailed = "Could not open \"%s\" for read.\n";
inline constexpr const char* kMidiFileSystemError = "File system error on input file.\n";
inline constexpr const char* kMidiOutOfMemory = "Out of memory.\n";
inline constexpr const char* kMidiNoTrackMemory =
    "Insufficient memory for track buffer allocation\n";
inline constexpr const char* kMidiCorrupt = "Read error on input file or file is corrupt.\n";
inline constexpr const char* kMidiSeekFailed =
    "Unable to seek to track buffer location in RefillTrackBuffer()!!";
inline constexpr const char* kMidiShortRead = "Read operation failed prematurely!!";

// Where a MIDI file's bytes come from: the file on disk, read a piece at a time, or
// memory (tests, fuzzing).
class MidiSource {
public:
  virtual ~MidiSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads out.size() bytes at offset; returns how many were read (fewer only at the
  // end of the data or on a read error).
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Opens a file for reading; nothing (and *error = the open message with the name)
// when it cannot be opened.
std::unique_ptr<MidiSource> openMidiFile(const std::filesystem::path& path,
                                         std::string* error = nullptr);
// A source over bytes the caller keeps alive.
std::unique_ptr<MidiSource> memoryMidiSource(std::span<const std::uint8_t> bytes);

// The "MThd" chunk's fields (big-endian 16-bit each in the file).
struct MIDIFILEHDR {
  std::uint16_t wFormat = 0;
  std::uint16_t wTrackCount = 0;
  std::uint16_t wTimeDivision = 0;
};

// One track being read.
struct INTRACKSTATE {
  std::uint32_t fdwTrack = 0;      // ITS_F_ENDOFTRK once its end is reached
  std::uint32_t dwTrackLength = 0; // bytes of event data in the file
  std::uint32_t dwLeftInBuffer = 0;
  std::vector<std::uint8_t> pTrackStart; // the read buffer, at most kTrackBufferSize
  std::size_t pTrackCurrent = 0;         // next byte in pTrackStart
  std::uint64_t tkNextEventDue = 0;      // absolute tick of the next event
  std::uint8_t byRunningStatus = 0;
  std::uint64_t foTrackStart = 0;    // file offset of the track's first event byte
  std::uint64_t foNextReadStart = 0; // file offset of the next buffer read
  std::uint32_t dwLeftOnDisk = 0;    // track bytes not yet read into the buffer
};

struct INFILESTATE {
  std::uint64_t cbFileLength = 0;
  std::uint32_t dwTimeDivision = 0;
  std::uint32_t dwFormat = 0;
  std::uint32_t dwTrackCount = 0;
  std::vector<INTRACKSTATE> pitsTracks;
};

// One event taken from a track.
struct TEMPEVENT {
  std::uint64_t tkEvent = 0;                 // absolute tick
  std::array<std::uint8_t, 4> byShortData{}; // status, data 1, data 2 (tempo: 0xFF, 3 bytes)
  std::uint32_t dwEventLength = 0;           // long events: bytes in pLongData
  std::vector<std::uint8_t> pLongData;       // sysex data (with its leading 0xF0 when present)
};

// One stream buffer being filled.
struct ConvertInfo {
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kStreamBufferSize);
  std::uint32_t dwStartOffset = 0; // where filling starts
  std::uint32_t dwMaxLength = kStreamBufferSize;
  std::uint32_t dwBytesRecorded = 0; // bytes of events in data
  std::uint64_t tkStart = 0;         // absolute tick of the buffer's first event
  bool bTimesUp = false;             // the buffer ended because it was full
};
using _ConvertInfo = ConvertInfo;

enum class ConvertResult { Ok, Done, Error };

class MidiConverter {
public:
  // Reads the header and the first piece of every track. On failure *error holds one
  // of the messages above, followed by what was wrong where that helps.
  bool open(std::unique_ptr<MidiSource> source, std::string* error = nullptr);
  bool isOpen() const { return m_source != nullptr; }
  void close();
  // Back to the start of every track (for looping and replay).
  bool reset(std::string* error = nullptr);

  // Appends events in time order (ties: lower track first) from info.dwStartOffset
  // until the buffer is full (Ok) or every track has ended (Done). An event that does
  // not fit is kept for the next buffer. A system-exclusive message longer than a
  // whole buffer is dropped.
  ConvertResult convertToBuffer(ConvertInfo& info, std::string* error = nullptr);

  const INFILESTATE& file() const { return ifs; }
  std::uint64_t bytesConsumed() const; // track bytes read so far (progress)

private:
  bool readTrackByte(INTRACKSTATE& t, std::uint8_t& out, std::string* error);
  bool readTrackVarLen(INTRACKSTATE& t, std::uint32_t& out, std::string* error);
  bool refillTrackBuffer(INTRACKSTATE& t, std::string* error);
  bool rewindTrack(INTRACKSTATE& t, std::string* error);
  // Reads the event at the head of track t and the delta time after it.
  bool getTrackEvent(INTRACKSTATE& t, TEMPEVENT& e, std::string* error);
  bool addEventToStreamBuffer(const TEMPEVENT& e, ConvertInfo& info);

  std::unique_ptr<MidiSource> m_source;
  INFILESTATE ifs;
  TEMPEVENT m_event;         // the last event taken from a track
  bool m_hasPending = false; // m_event is waiting for room in a buffer
  std::uint64_t m_tkLastEmitted = 0;
  std::uint64_t m_tkEnd = 0;        // latest end-of-track seen
  std::vector<std::uint64_t> m_due; // each track's next event time, all ones once ended
};

// One event read back from a stream buffer.
struct StreamEvent {
  std::uint32_t delta = 0;
  std::uint8_t kind = MEVT_NOP;
  std::uint32_t value = 0;            // short message bytes or tempo
  std::span<const std::uint8_t> data; // long message bytes
};
// Reads the event at offset in the first `used` bytes of a buffer and moves offset
// past it; nothing when the bytes there are not a whole event.
std::optional<StreamEvent> readStreamEvent(std::span<const std::uint8_t> buffer,
                                           std::size_t& offset);

} // namespace facetor::media
