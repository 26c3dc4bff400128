/*
 * Interprets command strings in the MCI style (open, close, play, stop, pause, resume, status)
 * against music devices kept by alias, each device being a MusicBackend made by the interpreter's
 * factory. The MIDI backend plays a file once through a MidiDevice's player and reports the end
 * through onEnd. One process-wide interpreter serves PlayMidi and the other helpers, which drive
 * the alias MUSIC with fixed strings. An end of play passes from the backend to the interpreter's
 * notify callback and then to the function given to setMidiNotify.
 */
#include "facetor_media/mci.h"

#include "facetor_media/midi_player.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace facetor::media {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits on blanks; a double-quoted word may hold blanks.
std::vector<std::string> words(std::string_view text, bool* ok) {
  // An opening quote without a closing one sets ok to false and returns the words found so far. A
  // quote counts only at the start of a word, and "" yields an empty word.
  std::vector<std::string> out;
  *ok = true;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      const auto end = text.find('"', i + 1);
      if (end == std::string_view::npos) {
        *ok = false;
        return out;
      }
      out.emplace_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      out.emplace_back(text.substr(start, i - start));
    }
  }
  return out;
}

class MidiMusicBackend final : public MusicBackend {
public:
  // Each open makes its own device, then looks for the file among the data files or as a host
  // path. An end callback set before open is passed on to the player.
  bool open(const std::string& file, std::string* error) override {
    m_device = MidiDevice::create(error);
    if (!m_device) return false;
    const auto found = platform::findDataFile(file);
    auto source =
        openMidiFile(found ? *found : std::filesystem::path{platform::toHostPath(file)}, error);
    if (!source) return false;
    MidiStreamPlayer& p = m_device->player();
    if (!p.open(std::move(source), error)) return false;
    p.setLooped(false); // a sequencer plays a file once
    if (m_end) p.onEnd(m_end);
    return true;
  }
  void play(bool fromStart) override {
    if (!m_device) return;
    // A song that has played to its end is rewound, so play after the end starts it over.
    if (fromStart || m_device->player().finished()) m_device->player().rewind();
    m_device->player().play();
  }
  void stop() override {
    if (m_device) m_device->player().pause();
  }
  bool isPlaying() const override { return m_device && m_device->player().isPlaying(); }
  // The callback is stored, so a later open still gives it to the player.
  void onEnd(std::function<void()> f) override {
    m_end = std::move(f);
    if (m_device) m_device->player().onEnd(m_end);
  }

private:
  std::unique_ptr<MidiDevice> m_device;
  std::function<void()> m_end;
};

} // namespace

std::unique_ptr<MusicBackend> makeMidiMusicBackend() {
  return std::make_unique<MidiMusicBackend>();
}

const char* mciErrorText(MciError e) {
  switch (e) {
  case MciError::None:
    return "The specified command was carried out.";
  case MciError::UnrecognizedCommand:
    return "The driver cannot recognize the specified command.";
  case MciError::MissingParameter:
    return "The specified command requires a parameter.";
  case MciError::BadParameter:
    return "A parameter of the command is not valid.";
  case MciError::UnknownAlias:
    return "The specified device is not open or is not recognized.";
  case MciError::AliasInUse:
    return "The specified alias is already being used.";
  case MciError::UnsupportedDeviceType:
    return "Only the sequencer device type is available.";
  case MciError::CannotOpenFile:
    return "The specified file cannot be played.";
  case MciError::NoDevice:
    return "No music device is available.";
  }
  return "Unknown error.";
}

MciInterpreter::MciInterpreter(BackendFactory factory) : m_factory{std::move(factory)} {}
MciInterpreter::~MciInterpreter() = default;

// Verbs, aliases and keywords are compared in lower case, but the file name reaches the backend as
// written. A single word fails with MissingParameter before its verb is checked.
MciError MciInterpreter::sendString(std::string_view command, std::string* reply) {
  bool quoted = true;
  const auto w = words(command, &quoted);
  if (!quoted) return MciError::BadParameter;
  if (w.empty()) return MciError::UnrecognizedCommand;
  const std::string verb = lower(w[0]);
  if (w.size() < 2) return MciError::MissingParameter;
  const std::string target = lower(w[1]);

  if (verb == "open") {
    // open FILE type sequencer alias NAME
    std::string type = "sequencer", alias = target;
    // For example, open "a b.mid" type sequencer alias MUSIC splits into six words and sets alias
    // music. Without alias, the lowered file name serves as the alias. wait, notify and shareable
    // are accepted and have no effect.
    for (std::size_t i = 2; i < w.size(); ++i) {
      const std::string key = lower(w[i]);
      if ((key == "type" || key == "alias") && i + 1 < w.size()) {
        (key == "type" ? type : alias) = lower(w[++i]);
      } else if (key != "wait" && key != "notify" && key != "shareable") {
        return MciError::BadParameter;
      }
    }
    if (type != "sequencer") return MciError::UnsupportedDeviceType;
    if (m_devices.count(alias)) return MciError::AliasInUse;
    // The end callback captures the alias by value and is set before open, so the backend can hand
    // it to its player.
    auto backend = m_factory ? m_factory() : nullptr;
    if (!backend) return MciError::NoDevice;
    m_openError.clear();
    const std::string name = alias;
    backend->onEnd([this, name] {
      if (m_notify) m_notify(name);
    });
    // A failed open discards the backend, and its reason stays in m_openError.
    if (!backend->open(w[1], &m_openError)) return MciError::CannotOpenFile;
    m_devices[alias] = Device{std::move(backend), false};
    return MciError::None;
  }

  if (verb == "close") {
    if (w.size() > 2) return MciError::BadParameter;
    // close all destroys every backend; closing an unknown alias gives UnknownAlias.
    if (target == "all") {
      m_devices.clear();
      return MciError::None;
    }
    return m_devices.erase(target) ? MciError::None : MciError::UnknownAlias;
  }

  auto it = m_devices.find(target);
  if (it == m_devices.end()) return MciError::UnknownAlias;
  Device& d = it->second;

  if (verb == "play") {
    bool fromStart = false;
    // Only from 0 is accepted: from 10 gives BadParameter, and a bare from gives MissingParameter.
    for (std::size_t i = 2; i < w.size(); ++i) {
      const std::string key = lower(w[i]);
      if (key == "from") {
        // Only the start can be named as a position.
        if (i + 1 >= w.size()) return MciError::MissingParameter;
        if (w[++i] != "0") return MciError::BadParameter;
        fromStart = true;
      } else if (key != "notify" && key != "wait") {
        return MciError::BadParameter;
      }
    }
    d.backend->play(fromStart);
    d.paused = false;
    return MciError::None;
  }
  // stop and pause both pause the backend. Only pause marks the device as paused, which status
  // then reports.
  if (verb == "stop" || verb == "pause") {
    if (w.size() > 2 && lower(w[2]) != "notify" && lower(w[2]) != "wait")
      return MciError::BadParameter;
    d.backend->stop();
    d.paused = verb == "pause";
    return MciError::None;
  }
  if (verb == "resume") {
    // Plays when the device is paused or not playing, so a stopped device also continues from
    // where it stopped.
    if (d.paused || !d.backend->isPlaying()) d.backend->play(false);
    d.paused = false;
    return MciError::None;
  }
  if (verb == "status") {
    if (w.size() != 3 || lower(w[2]) != "mode") return MciError::BadParameter;
    if (reply) *reply = d.backend->isPlaying() ? "playing" : d.paused ? "paused" : "stopped";
    return MciError::None;
  }
  return MciError::UnrecognizedCommand;
}

namespace {
std::function<void()>& notifyTarget() {
  static std::function<void()> f;
  return f;
}
} // namespace

// The notify wiring is set up once, on the first call. Ends for every alias go to the single
// function given to setMidiNotify, which can be replaced at any time.
MciInterpreter& mciInterpreter() {
  static MciInterpreter interpreter;
  static const bool wired = [] {
    interpreter.onNotify([](const std::string&) {
      if (notifyTarget()) notifyTarget()();
    });
    return true;
  }();
  (void)wired;
  return interpreter;
}

void setMidiNotify(std::function<void()> f) {
  notifyTarget() = std::move(f);
}

// Everything is closed first, so only one song is open. The quotes let the path hold blanks.
bool PlayMidi(const char* fileName) {
  if (!fileName) return false;
  MciInterpreter& mci = mciInterpreter();
  if (mci.sendString("close all") != MciError::None) return false;
  const std::string open = std::string{"open \""} + fileName + "\" type sequencer alias MUSIC";
  if (mci.sendString(open) != MciError::None) return false;
  return mci.sendString("play MUSIC from 0 notify") == MciError::None;
}
// Pause is sent as stop, so the device is not marked paused. ResumeMidi's play without from
// continues in place unless the song had finished.
bool PauseMidi() {
  return mciInterpreter().sendString("stop MUSIC") == MciError::None;
}
bool ResumeMidi() {
  return mciInterpreter().sendString("play MUSIC notify") == MciError::None;
}
bool StopMidi() {
  return mciInterpreter().sendString("close all") == MciError::None;
}
bool ReplayMidi() {
  return mciInterpreter().sendString("play MUSIC from 0 notify") == MciError::None;
}

} // namespace facetor::media
