// mci.h: the music command strings the editor sends, and the small interpreter that
// runs them on a MIDI player.
//
// Understood (words are matched without case; a file name may be quoted):
//   open FILE type sequencer alias NAME     close NAME | close all
//   play NAME [from 0] [notify]             stop NAME   pause NAME   resume NAME
//   status NAME mode                        (reply: "playing", "paused" or "stopped")
// Anything else is refused with an error code; nothing changes then.
//
// The editor's calls over one process-wide interpreter:
//   PlayMidi("music\\x.mid");  PauseMidi();  ResumeMidi();  ReplayMidi();  StopMidi();
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace facetor::media {

enum class MciError : std::uint32_t {
  None = 0,
  UnrecognizedCommand,
  MissingParameter,
  BadParameter,
  UnknownAlias,
  AliasInUse,
  UnsupportedDeviceType,
  CannotOpenFile,
  NoDevice,
};
const char* mciErrorText(MciError e);

// One open music device: what the interpreter drives.
class MusicBackend {
public:
  virtual ~MusicBackend() = default;
  virtual bool open(const std::string& file, std::string* error) = 0;
  virtual void play(bool fromStart) = 0;
  virtual void stop() = 0; // keeps the position
  virtual bool isPlaying() const = 0;
  // Called (possibly on another thread) when a play ends at the end of the file.
  virtual void onEnd(std::function<void()> f) = 0;
};
// The backend on a MIDI device of its own (FluidSynth).
std::unique_ptr<MusicBackend> makeMidiMusicBackend();

class MciInterpreter {
public:
  using BackendFactory = std::function<std::unique_ptr<MusicBackend>()>;
  explicit MciInterpreter(BackendFactory factory = makeMidiMusicBackend);
  ~MciInterpreter();

  // Runs one command string. *reply gets the text of a status query.
  MciError sendString(std::string_view command, std::string* reply = nullptr);
  // Where "notify" plays report their natural end (the alias that ended). Called on the
  // player's thread: post, do not work.
  void onNotify(std::function<void(const std::string& alias)> f) { m_notify = std::move(f); }
  // The reason the last "open" failed.
  const std::string& lastOpenError() const { return m_openError; }

private:
  struct Device {
    std::unique_ptr<MusicBackend> backend;
    bool paused = false;
  };
  BackendFactory m_factory;
  std::map<std::string, Device> m_devices; // by alias, lower case
  std::function<void(const std::string&)> m_notify;
  std::string m_openError;
};

// The editor's music calls on a process-wide interpreter; true when every command
// succeeded. setMidiNotify names where the end of a notify play is reported.
MciInterpreter& mciInterpreter();
void setMidiNotify(std::function<void()> f);
bool PlayMidi(const char* fileName);
bool PauseMidi();
bool ResumeMidi();
bool StopMidi();
bool ReplayMidi();

} // namespace facetor::media
