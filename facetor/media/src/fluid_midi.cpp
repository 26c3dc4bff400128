// The MIDI synthesizer on FluidSynth, the audio device it plays on, and the
// process-wide player behind start_midi and friends.
#include "facetor_media/midi_player.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <fluidsynth.h>

namespace facetor::media {

namespace {

// FluidSynth prints its own messages to stderr; ours go through the log instead.
void quietFluidLogs() {
  // The lambda runs on the first call only, because a function-local static is initialised once. A
  // null function for every level, from panic to debug, leaves FluidSynth with no output of its
  // own.
  static const bool once = [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
    return true;
  }();
  (void)once;
}

// Owns one FluidSynth synthesizer and the settings it was made from, and frees the synthesizer
// before those settings. init must succeed first, because the other methods use m_synth without a
// check.
class FluidMidiSynth final : public MidiSynth {
public:
  ~FluidMidiSynth() override {
    if (m_synth) delete_fluid_synth(m_synth);
    if (m_settings) delete_fluid_settings(m_settings);
  }

  // The steps run in order: settings, then the synthesizer from them, then the font from
  // defaultSoundFont(). A failure stops at its step with the reason in error, and the destructor
  // frees whatever was made.
  bool init(double sampleRate, std::string* error) {
    quietFluidLogs();
    m_settings = new_fluid_settings();
    if (!m_settings) return failed(error, "cannot make synthesizer settings");
    fluid_settings_setnum(m_settings, "synth.sample-rate", sampleRate);
    fluid_settings_setint(m_settings, "synth.threadsafe-api", 1);
    m_synth = new_fluid_synth(m_settings);
    if (!m_synth) return failed(error, "cannot make the synthesizer");
    const std::string font = defaultSoundFont();
    if (fluid_synth_sfload(m_synth, font.c_str(), 1) == FLUID_FAILED)
      return failed(error, "cannot load the sound font " + font);
    return true;
  }

  // The status is in the low byte and the two data bytes are in bits 8-15 and 16-23, each masked
  // to 7 bits. For 0x00403C91 this gives channel 1, note 0x3C and velocity 0x40.
  void shortMessage(std::uint32_t message) override {
    const int status = static_cast<int>(message & 0xFF);
    const int ch = status & 0x0F;
    const int d1 = static_cast<int>((message >> 8) & 0x7F);
    const int d2 = static_cast<int>((message >> 16) & 0x7F);
    switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(m_synth, ch, d1);
      break;
    case 0x90:
      // By MIDI convention, a note-on with velocity 0 is a note-off.
      if (d2 == 0)
        fluid_synth_noteoff(m_synth, ch, d1);
      else
        fluid_synth_noteon(m_synth, ch, d1, d2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(m_synth, ch, d1, d2);
      break;
    case 0xB0:
      fluid_synth_cc(m_synth, ch, d1, d2);
      break;
    case 0xC0:
      fluid_synth_program_change(m_synth, ch, d1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(m_synth, ch, d1);
      break;
    case 0xE0:
      // The 14-bit value takes its low 7 bits from d1 and its high 7 bits from d2. d1 0 with d2
      // 0x40 gives 8192, the centre.
      fluid_synth_pitch_bend(m_synth, ch, d1 | d2 << 7);
      break;
    default:
      break;
    }
  }

  void longMessage(std::span<const std::uint8_t> data) override {
    // FluidSynth takes the message without its 0xF0 ... 0xF7 framing.
    if (data.empty() || data.front() != 0xF0) return;
    data = data.subspan(1);
    // A trailing 0xF7 is dropped only when present, so a message without its end byte is passed on
    // as it stands.
    if (!data.empty() && data.back() == 0xF7) data = data.first(data.size() - 1);
    fluid_synth_sysex(m_synth, reinterpret_cast<const char*>(data.data()),
                      static_cast<int>(data.size()), nullptr, nullptr, nullptr, 0);
  }

  void allNotesOff() override { fluid_synth_all_notes_off(m_synth, -1); }

  // Renders at most 4096 frames per call and advances both pointers, so each count fits the int
  // that FluidSynth takes. Both buffers must hold at least frames floats.
  void render(float* left, float* right, std::size_t frames) override {
    while (frames > 0) {
      const std::size_t n = std::min<std::size_t>(frames, 4096);
      float* outs[2] = {left, right};
      fluid_synth_process(m_synth, static_cast<int>(n), 0, nullptr, 2, outs);
      left += n;
      right += n;
      frames -= n;
    }
  }

  fluid_settings_t* settings() const { return m_settings; }

private:
  static bool failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
  }
  fluid_settings_t* m_settings = nullptr;
  fluid_synth_t* m_synth = nullptr;
};

} // namespace

// DSK_SOUNDFONT is used when it is set and not empty; otherwise a fixed path is returned without
// checking that the file exists.
std::string defaultSoundFont() {
  if (const char* env = std::getenv("DSK_SOUNDFONT"); env && *env) return env;
  return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

std::unique_ptr<MidiSynth> makeFluidSynth(double sampleRate, std::string* error) {
  auto synth = std::make_unique<FluidMidiSynth>();
  if (!synth->init(sampleRate, error)) return nullptr;
  return synth;
}

struct MidiDevice::Impl {
  fluid_settings_t* settings = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  ~Impl() {
    if (driver) delete_fluid_audio_driver(driver);
    if (settings) delete_fluid_settings(settings);
  }
};

MidiDevice::~MidiDevice() {
  // The audio thread must stop before the player and synthesizer it calls go away.
  m_impl.reset();
}

// The parts are made in order: settings, synthesizer, player, then the driver, which is given the
// player. The synthesizer uses the sample rate that the audio settings report, so synthesis and
// output run at one rate. Any failure returns null and destroys the partly built device.
std::unique_ptr<MidiDevice> MidiDevice::create(std::string* error) {
  quietFluidLogs();
  std::unique_ptr<MidiDevice> device{new MidiDevice};
  device->m_impl = std::make_unique<Impl>();
  Impl& impl = *device->m_impl;
  impl.settings = new_fluid_settings();
  if (!impl.settings) {
    if (error) *error = "cannot make audio settings";
    return nullptr;
  }
  double rate = 44100;
  fluid_settings_getnum(impl.settings, "synth.sample-rate", &rate);
  device->m_synth = makeFluidSynth(rate, error);
  if (!device->m_synth) return nullptr;
  device->m_player = std::make_unique<MidiStreamPlayer>(*device->m_synth, rate);
  // A lambda without captures converts to the plain function pointer the driver takes, and the
  // player is reached through data. With fewer than two outputs, or no frames, the buffers are
  // left as they are.
  auto callback = [](void* data, int len, int, float**, int nout, float** out) -> int {
    if (nout < 2 || len <= 0) return FLUID_OK;
    // The player mixes into its output: start from silence whatever the driver left.
    for (int i = 0; i < nout; ++i) std::fill(out[i], out[i] + len, 0.0f);
    static_cast<MidiStreamPlayer*>(data)->render(out[0], out[1], static_cast<std::size_t>(len));
    return FLUID_OK;
  };
  impl.driver = new_fluid_audio_driver2(impl.settings, callback, device->m_player.get());
  if (!impl.driver) {
    if (error) *error = "no audio output for music";
    return nullptr;
  }
  return device;
}

namespace {

// Shared by start_midi, stop_midi, kill_midi and set_midi_volume. It holds one device made on
// first use, the log sink, the progress callback, the volume in tenths of a percent (1000 is full)
// and whether music loops.
struct MidiStreamState {
  std::unique_ptr<MidiDevice> device;
  std::function<void(const std::string&)> log;
  std::function<void(std::uint64_t, std::uint64_t)> progress;
  std::uint32_t dwVolumePercent = 1000;
  bool bLooped = true;
};

MidiStreamState& midiState() {
  static MidiStreamState state;
  return state;
}

void logMidi(const std::string& text) {
  if (midiState().log) midiState().log(text);
}

} // namespace

void setMidiLog(std::function<void(const std::string&)> log) {
  midiState().log = std::move(log);
}

// The file is opened before the device is touched, so a bad name leaves the current music playing.
// A failed device creation leaves the device null, and the next call tries again.
bool start_midi(const char* fileName) {
  MidiStreamState& s = midiState();
  if (!fileName) return false;
  std::string error;
  const auto found = platform::findDataFile(fileName);
  auto source =
      openMidiFile(found ? *found : std::filesystem::path{platform::toHostPath(fileName)}, &error);
  if (!source) {
    logMidi(error);
    return false;
  }
  if (!s.device) {
    s.device = MidiDevice::create(&error);
    if (!s.device) {
      logMidi("ERROR : MIDI output unavailable (" + error + ")\n");
      return false;
    }
  }
  MidiStreamPlayer& p = s.device->player();
  // The previous song is closed before the new source opens on the same player. Looping, progress
  // and volume are then applied to each newly opened file.
  p.close();
  if (!p.open(std::move(source), &error)) {
    logMidi(error);
    return false;
  }
  p.setLooped(s.bLooped);
  p.onProgress(s.progress);
  p.setVolume(s.dwVolumePercent);
  p.play();
  return true;
}

// Pauses rather than closing; with rewind the position also goes back to the start.
void stop_midi(bool rewind) {
  MidiStreamState& s = midiState();
  if (!s.device) return;
  s.device->player().pause();
  if (rewind) s.device->player().rewind();
}

// Closes the song and destroys the device, which ends audio output. The next start_midi makes a
// new device.
void kill_midi() {
  MidiStreamState& s = midiState();
  if (!s.device) return;
  s.device->player().close();
  s.device.reset();
}

// The value is clamped, so 1500 becomes 1000. It is kept even without a device, and start_midi
// applies it after its next open.
void set_midi_volume(std::uint32_t tenthsOfPercent) {
  MidiStreamState& s = midiState();
  s.dwVolumePercent = std::min<std::uint32_t>(tenthsOfPercent, 1000);
  if (s.device) s.device->player().setVolume(s.dwVolumePercent);
}

} // namespace facetor::media
