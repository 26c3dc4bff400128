// media_seams.cpp: the editor's seams on the media library (media_seams.h).
#include "media_seams.h"

#include "facetor_media/film.h"
#include "facetor_media/input_devices.h"
#include "facetor_media/mci.h"
#include "facetor_media/midi_player.h"
#include "facetor_media/sound.h"
#include "platform/interaction.h"
#include "platform/log.h"

namespace facetor::app {

bool InitInput(platform::LogFile& log) {
  // Joysticks need no window; the menu is rebuilt from inputDeviceNames() by the
  // window itself, so no menu hook is passed.
  return media::InitInput(media::InputHooks{}, log) == 1;
}

void InitializeSound(platform::LogFile& log, const std::string& soundDevice, bool disabled,
                     platform::Interaction& ui) {
  media::SoundStartup s;
  s.DsDeviceName = soundDevice;
  s.bDisableSound = disabled;
  media::InitializeSound(s, ui, log);
  media::setMidiLog([&log](const std::string& line) { log.write(line); });
}

void playStartSound() {
  media::PlayStartSound();
}

std::vector<std::string> inputDeviceNames() {
  std::vector<std::string> names;
  const int count = media::inputState().g_cpdevFound;
  for (int i = 0; i < count; ++i) names.push_back(media::InputDeviceName(i));
  if (names.empty()) names.push_back("Keyboard"); // before InitInput: the keyboard alone
  return names;
}

bool PickInputDevice(int index) {
  return media::PickInputDevice(index) == 1;
}

int currentInputDevice() {
  return media::inputState().g_pdevCurrent;
}

std::uint32_t ReadJoystickInput() {
  return media::ReadJoystickInput();
}

void updateListener(float x, float y, float z, float forwardX, float forwardY, float forwardZ) {
  // Up is the world's y; OpenAL makes the pair orthogonal.
  media::UpdateListener({x, y, z}, {forwardX, forwardY, forwardZ}, {0, 1, 0});
}

void stopMidiMusic() {
  media::kill_midi();
  media::StopMidi();
  media::setMidiLog({}); // the log closes soon after
}

void CleanupInput(platform::LogFile& log) {
  media::CleanupInput(log);
  media::DestroySound();
}

bool filmPlaying() {
  return media::dshow_IsPlaying();
}

} // namespace facetor::app
