// The MIDI file reader/merger on fixtures built here.
#include "facetor_media/midi_file.h"
#include "midi_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace facetor::media;
using namespace facetor::media::test;

namespace {

// Stream events decoded back to (absolute tick, kind, value).
struct Ev {
  std::uint64_t tick;
  std::uint8_t kind;
  std::uint32_t value;
  bool operator==(const Ev&) const = default;
};

// Drains conv buffer by buffer and returns every event except no-ops. Each event carries the
// absolute tick, summed from the deltas. When buffers is given, it counts the convertToBuffer
// calls.
std::vector<Ev> convertAll(MidiConverter& conv, std::size_t* buffers = nullptr) {
  std::vector<Ev> out;
  std::uint64_t tick = 0;
  ConvertInfo info;
  // The guard caps the loop at 10000 buffers in case the converter never reports an end.
  for (int guard = 0; guard < 10000; ++guard) {
    std::string error;
    const ConvertResult r = conv.convertToBuffer(info, &error);
    EXPECT_NE(r, ConvertResult::Error) << error;
    if (buffers) ++*buffers;
    std::size_t off = 0;
    std::span<const std::uint8_t> used{info.data.data(), info.dwBytesRecorded};
    // readStreamEvent advances off and yields nothing once the recorded bytes are used up.
    while (auto ev = readStreamEvent(used, off)) {
      tick += ev->delta;
      if (ev->kind != MEVT_NOP) out.push_back({tick, ev->kind, ev->value});
    }
    // Each buffer must decode exactly, with no bytes left over.
    EXPECT_EQ(off, info.dwBytesRecorded);
    // Ok means more buffers follow; Done or Error ends the drain.
    if (r != ConvertResult::Ok) break;
  }
  return out;
}

} // namespace

TEST(MidiReader, MergesTracksInTimeOrderWithTiesToTheEarlierTrack) {
  TrackBuilder conductor;
  conductor.tempo(0, 600000).tempo(240, 400000).end();
  TrackBuilder a, b;
  a.event(0, {0x90, 60, 100}).event(120, {0x80, 60, 0}).event(120, {0x90, 62, 90}).end();
  // Track b has a note on at 120 and, at 240, a data-only event that reuses 0x91 by running
  // status, then a program change at 250.
  b.event(120, {0x91, 40, 80}).event(120, {41, 81}).event(10, {0xC1, 5}).end();
  const auto bytes = midiFile(1, 96, {conductor, a, b});
  MidiConverter conv;
  std::string error;
  ASSERT_TRUE(conv.open(memoryMidiSource(bytes), &error)) << error;
  EXPECT_EQ(conv.file().dwTrackCount, 3u);
  EXPECT_EQ(conv.file().dwTimeDivision, 96u);
  // At tick 120, a's note off comes before b's note on. At 240 the conductor's tempo comes first,
  // then a, then b: equal ticks keep track order. Each message packs status, first and second data
  // byte into the low three bytes.
  const std::vector<Ev> expected = {
      {0, MEVT_TEMPO, 600000},
      {0, MEVT_SHORTMSG, 0x90 | 60 << 8 | 100 << 16},
      {120, MEVT_SHORTMSG, 0x80 | 60 << 8},
      {120, MEVT_SHORTMSG, 0x91 | 40 << 8 | 80 << 16},
      {240, MEVT_TEMPO, 400000},
      {240, MEVT_SHORTMSG, 0x90 | 62 << 8 | 90 << 16},
      {240, MEVT_SHORTMSG, 0x91 | 41 << 8 | 81 << 16}, // running status
      {250, MEVT_SHORTMSG, 0xC1 | 5 << 8},
  };
  EXPECT_EQ(convertAll(conv), expected);
  // After a reset the same events come again, from tick 0.
  ASSERT_TRUE(conv.reset(&error)) << error;
  EXPECT_EQ(convertAll(conv), expected);
}

TEST(MidiReader, TrackLongerThanOneReadWithRunningStatusAcrossReads) {
  // 5 bytes for the first event, then 4 per event: the 64 KB read boundary falls
  // inside an event whose status is only known from earlier bytes.
  TrackBuilder t;
  constexpr int kEvents = 20000;
  // A delta of 200 takes two variable-length bytes, 0x81 0x48. So the first event is 5 bytes and
  // every later one is 2 + 2.
  t.event(200, {0x92, 0, 1});
  for (int i = 1; i < kEvents; ++i)
    t.event(200, {static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(1 + i % 126)});
  t.end();
  // 5 + 19999 * 4 bytes of events plus 4 of end of track, about 80 KB.
  ASSERT_GT(t.bytes.size(), kTrackBufferSize);
  const auto bytes = midiFile(0, 480, {t});
  MidiConverter conv;
  std::string error;
  ASSERT_TRUE(conv.open(memoryMidiSource(bytes), &error)) << error;
  std::size_t buffers = 0;
  const auto events = convertAll(conv, &buffers);
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
  EXPECT_GT(buffers, 2u); // the stream took several 35,536-byte buffers
  for (int i = 0; i < kEvents; ++i) {
    // Event i sits at tick 200 * (i + 1), because the first event already has delta 200.
    const Ev want{200u * static_cast<std::uint64_t>(i + 1), MEVT_SHORTMSG,
                  0x92u | static_cast<std::uint32_t>(i % 128) << 8 |
                      static_cast<std::uint32_t>(1 + i % 126) << 16};
    if (events[static_cast<std::size_t>(i)] != want) {
      // Stops at the first mismatch, so a shifted stream reports one failure instead of thousands.
      ADD_FAILURE() << "event " << i << " differs";
      break;
    }
  }
}

TEST(MidiReader, SysexTravelsWithItsBytes) {
  TrackBuilder t;
  // 0x05 is the sysex length: the five bytes after it, up to and including 0xF7.
  t.event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}).event(10, {0x90, 1, 2}).end();
  const auto bytes = midiFile(0, 96, {t});
  MidiConverter conv;
  ASSERT_TRUE(conv.open(memoryMidiSource(bytes)));
  ConvertInfo info;
  // One small track fits in a single buffer, so the first call already reports Done.
  ASSERT_EQ(conv.convertToBuffer(info), ConvertResult::Done);
  std::size_t off = 0;
  std::span<const std::uint8_t> used{info.data.data(), info.dwBytesRecorded};
  auto ev = readStreamEvent(used, off);
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->kind, MEVT_LONGMSG);
  // The length byte is dropped and the 0xF0 status is put back in front of the payload.
  const std::vector<std::uint8_t> want{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_TRUE(std::ranges::equal(ev->data, want));
  ev = readStreamEvent(used, off);
  ASSERT_TRUE(ev);
  // The note after the sysex keeps its own delta of 10.
  EXPECT_EQ(ev->delta, 10u);
}

TEST(MidiReader, RefusesDamagedFiles) {
  TrackBuilder ok;
  ok.event(0, {0x90, 60, 100}).end(10);
  // Bytes 0 to 13 are the header (MThd, length 6, format, count, division). MTrk follows at 14,
  // with its length at bytes 18 to 21.
  const auto good = midiFile(0, 96, {ok});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* detail;
  };
  auto edited = [&](std::size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  TrackBuilder noStatus, longVar, sysexPast;
  noStatus.event(0, {60, 100}).end();
  // Four bytes with the continuation bit set, followed by 0x05, make a five-byte number.
  longVar.bytes = {0x81, 0x82, 0x83, 0x84, 0x05, 0x90, 1, 1};
  // Declares a sysex length of 0x7F with only one byte behind it and no end of track.
  sysexPast.event(0, {0xF0, 0x7F, 1});
  // edited(21, 0xFF) sets the low byte of the track length to 255, past the file's end. edited(7,
  // 4) turns the MThd length from 6 into 4.
  const Case cases[] = {
      {"zero tracks", midiFile(0, 96, {}, 0), "no tracks"},
      {"format 2", midiFile(2, 96, {ok}), "format 2"},
      {"division 0", midiFile(0, 0, {ok}), "division"},
      {"65535 tracks in a small file", midiFile(1, 96, {ok}, 65535), "more tracks"},
      {"not MThd", edited(0, 'X'), "no MThd"},
      {"MThd shorter than 6", edited(7, 4), "shorter than 6"},
      {"track past the end", edited(21, 0xFF), "runs past the end"},
      {"track missing", midiFile(1, 96, {ok}, 2), "track 2 is missing"},
      {"data byte without status", midiFile(0, 96, {noStatus}), "without a status"},
      {"5-byte number", midiFile(0, 96, {longVar}), "longer than 4"},
      {"sysex past its track", midiFile(0, 96, {sysexPast}), "runs past its track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidiConverter conv;
    std::string error;
    // Some damage only shows when events are read, so a file that opens is then converted once.
    bool failed = !conv.open(memoryMidiSource(c.bytes), &error);
    if (!failed) {
      ConvertInfo info;
      failed = conv.convertToBuffer(info, &error) == ConvertResult::Error;
    }
    EXPECT_TRUE(failed);
    // rfind at position 0 checks that error starts with the generic message. The detail must then
    // appear somewhere in it.
    EXPECT_EQ(error.rfind("Read error on input file or file is corrupt.", 0), 0u) << error;
    EXPECT_NE(error.find(c.detail), std::string::npos) << error;
  }
}

TEST(MidiReader, EveryTruncationFailsWithoutOverrun) {
  TrackBuilder a, b;
  a.tempo(0, 500000).event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
  b.event(48, {0xF0, 0x03, 1, 2, 0xF7}).event(0, {0xB0, 7, 90}).end();
  const auto good = midiFile(1, 96, {a, b});
  // Every proper prefix, from empty to one byte short, must already be refused by open.
  for (std::size_t len = 0; len < good.size(); ++len) {
    SCOPED_TRACE(len);
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
    MidiConverter conv;
    EXPECT_FALSE(conv.open(memoryMidiSource(cut)));
  }
}

TEST(MidiReader, OpenNamesAMissingFile) {
  std::string error;
  EXPECT_FALSE(openMidiFile("/nonexistent/theme.mid", &error));
  // The message quotes the path and ends with a newline.
  EXPECT_EQ(error, "Could not open \"/nonexistent/theme.mid\" for read.\n");
}
