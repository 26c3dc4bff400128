// The MIDI reader beside FluidSynth, in the same run: parsing a 1 MB standard MIDI
// file (16 tracks, running status) and merging its tracks into stream buffers, beside
// FluidSynth's own file player loading the same bytes (its parse into per-track event
// lists, started and stopped with the sample timer so no audio runs). The file is made
// once per run in $DSK_BENCH_DIR (default /dev/shm, else /tmp).
#include "facetor_media/midi_file.h"
#include "platform/file_io.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace facetor::media;

namespace {

fs::path benchDir() {
  if (const char* d = std::getenv("DSK_BENCH_DIR"); d && *d) return d;
  return fs::exists("/dev/shm") ? fs::path{"/dev/shm"} : fs::temp_directory_path();
}

void putVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[5];
  int n = 0;
  b[n++] = v & 0x7F;
  while ((v >>= 7) != 0) b[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(b[--n]);
}

void putBe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// 16 tracks of note pairs with running status and a few controller changes: ~1 MB.
const std::vector<std::uint8_t>& midiBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd'};
    putBe(out, 6, 4);
    putBe(out, 1, 2);
    putBe(out, 16, 2);
    putBe(out, 480, 2);
    for (int t = 0; t < 16; ++t) {
      std::vector<std::uint8_t> track;
      const auto ch = static_cast<std::uint8_t>(t);
      putVarLen(track, 0);
      track.insert(track.end(),
                   {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(t * 7)});
      putVarLen(track, 0);
      track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | ch), 60, 100});
      for (int i = 0; track.size() < 65000; ++i) {
        putVarLen(track, static_cast<std::uint32_t>(60 + (i * 37 + t * 11) % 200));
        track.insert(track.end(), {static_cast<std::uint8_t>(36 + (i + t) % 60),
                                   static_cast<std::uint8_t>(i % 2 ? 0 : 64 + i % 60)});
        if (i % 97 == 0) {
          putVarLen(track, 0);
          track.insert(track.end(), {static_cast<std::uint8_t>(0xB0 | ch), 7,
                                     static_cast<std::uint8_t>(i % 128)});
          putVarLen(track, 0);
          track.insert(track.end(), {static_cast<std::uint8_t>(0x90 | ch), 60, 0});
        }
      }
      putVarLen(track, 0);
      track.insert(track.end(), {0xFF, 0x2F, 0x00});
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      putBe(out, static_cast<std::uint32_t>(track.size()), 4);
      out.insert(out.end(), track.begin(), track.end());
    }
    return out;
  }();
  return bytes;
}

const fs::path& midiFilePath() {
  static const fs::path path = [] {
    fs::path p = benchDir() / "dsk-bench-media.mid";
    platform::writeFileAtomic(p, midiBytes());
    return p;
  }();
  return path;
}

void BM_MidiParseMerge_Ours(benchmark::State& state) {
  const fs::path& path = midiFilePath();
  std::size_t events = 0;
  for (auto _ : state) {
    MidiConverter conv;
    if (!conv.open(openMidiFile(path))) state.SkipWithError("open failed");
    ConvertInfo info;
    ConvertResult r;
    do {
      r = conv.convertToBuffer(info);
      events += info.dwBytesRecorded / 12;
      benchmark::DoNotOptimize(info.data.data());
    } while (r == ConvertResult::Ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * midiBytes().size()));
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BM_MidiParseMerge_FluidSynthPlayer(benchmark::State& state) {
  const fs::path& path = midiFilePath();
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  fluid_synth_t* synth = new_fluid_synth(settings);
  for (auto _ : state) {
    fluid_player_t* player = new_fluid_player(synth);
    fluid_player_add(player, path.c_str()); // read from the file, as ours is
    fluid_player_play(player);
    // The player loads and parses the file on its first tick: one 64-frame block.
    float left[64], right[64];
    fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
    if (fluid_player_get_total_ticks(player) <= 0) state.SkipWithError("load failed");
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * midiBytes().size()));
}

} // namespace

BENCHMARK(BM_MidiParseMerge_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiParseMerge_FluidSynthPlayer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
