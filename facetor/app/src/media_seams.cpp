// media_seams.cpp: the keyboard-only, silent stand-ins for the media library
// (media_seams.h).
#include "media_seams.h"

#include "platform/log.h"

namespace facetor::app {

namespace {
int g_currentInput = 0;
}

bool InitInput(platform::LogFile& log) {
  log.write("INFO : Starting InitInput\n");
  g_currentInput = 0;
  log.write("INFO : Finishing InitInput\n");
  return true;
}

void InitializeSound(platform::LogFile&, const std::string&, bool) {}

void playStartSound() {}

std::vector<std::string> inputDeviceNames() {
  return {"Keyboard"};
}

bool PickInputDevice(int index) {
  if (index < 0 || index >= static_cast<int>(inputDeviceNames().size())) return false;
  g_currentInput = index;
  return true;
}

int currentInputDevice() {
  return g_currentInput;
}

void updateListener(float, float, float, float, float, float) {}

void stopMidiMusic() {}

void CleanupInput(platform::LogFile& log) {
  log.write("INFO : Starting CleanupInput\n");
  log.write("INFO : Finished CleanupInput\n");
}

bool filmPlaying() {
  return false;
}

} // namespace facetor::app
