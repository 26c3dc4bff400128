// Fuzzes the MIDI file reader and the track merge: open, convert every stream buffer
// (twice, with a reset between, as a loop does) and read each event back.
#include "facetor_media/midi_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace facetor::media;

namespace {

void drain(MidiConverter& conv) {
  ConvertInfo info;
  // Every buffer holds at least one event or the file is done, so this ends; the
  // bound only keeps a slow input short.
  for (int i = 0; i < 4096; ++i) {
    const ConvertResult r = conv.convertToBuffer(info);
    if (info.dwBytesRecorded > info.dwMaxLength) std::abort();
    std::size_t off = 0;
    const std::span<const std::uint8_t> used{info.data.data(), info.dwBytesRecorded};
    while (readStreamEvent(used, off)) {
    }
    if (off != info.dwBytesRecorded) std::abort(); // a buffer holds whole events only
    if (r != ConvertResult::Ok) return;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MidiConverter conv;
  if (!conv.open(memoryMidiSource(std::span<const std::uint8_t>(data, size)))) return 0;
  drain(conv);
  if (conv.reset()) drain(conv);
  return 0;
}
