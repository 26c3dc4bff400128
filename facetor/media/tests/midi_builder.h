// midi_builder.h: builds small standard MIDI files for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace facetor::media::test {

// Appends v as a MIDI variable-length number: seven bits a byte, most significant first, top bit
// set on all but the last byte. For example, 200 becomes 0x81 0x48. Five bytes are enough for 32
// bits.
inline void putVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t bytes[5];
  int n = 0;
  bytes[n++] = v & 0x7F;
  while ((v >>= 7) != 0) bytes[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(bytes[--n]);
}

struct TrackBuilder {
  std::vector<std::uint8_t> bytes;
  // Appends the delta and the raw bytes as given. Leaving out the status byte writes a
  // running-status event.
  TrackBuilder& event(std::uint32_t delta, std::initializer_list<std::uint8_t> data) {
    putVarLen(bytes, delta);
    bytes.insert(bytes.end(), data);
    return *this;
  }
  // Meta event FF 51 with the microseconds per quarter as three big-endian bytes. Anything above
  // 24 bits is dropped.
  TrackBuilder& tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    return event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usPerQuarter >> 16),
                         static_cast<std::uint8_t>(usPerQuarter >> 8),
                         static_cast<std::uint8_t>(usPerQuarter)});
  }
  // The end-of-track meta event FF 2F 00.
  TrackBuilder& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
};

inline void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Writes MThd with length 6 and big-endian format, track count and division, then one MTrk chunk
// per builder. A non-negative declaredTracks replaces the header's count, cut to 16 bits, so it
// can disagree with the chunks given.
inline std::vector<std::uint8_t> midiFile(std::uint16_t format, std::uint16_t division,
                                          const std::vector<TrackBuilder>& tracks,
                                          int declaredTracks = -1) {
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  const std::uint16_t count =
      static_cast<std::uint16_t>(declaredTracks < 0 ? tracks.size() : declaredTracks);
  for (std::uint16_t v : {format, count, division}) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  for (const auto& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    putBe32(out, static_cast<std::uint32_t>(t.bytes.size()));
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  }
  return out;
}

} // namespace facetor::media::test
