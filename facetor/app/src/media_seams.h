// media_seams.h: where the editor window meets input devices, sound, music and film.
//
// The window calls these at fixed points (start-up, every frame, the input-device
// menu, exit). Today the keyboard is the only input device and sound is silent; the
// media library replaces the bodies in media_seams.cpp without touching the window.
#pragma once

#include <string>
#include <vector>

namespace platform {
class LogFile;
}

namespace facetor::app {

// Start-up, after the settings are read: the input devices (logs its lines; false
// ends start-up) and the sound device named by the settings.
bool InitInput(platform::LogFile& log);
void InitializeSound(platform::LogFile& log, const std::string& soundDevice, bool disabled);
// The start-up sound.
void playStartSound();
// Names of the input devices for the menu (entry 0 is the keyboard).
std::vector<std::string> inputDeviceNames();
// Makes device `index` current; false when there is no such device (nothing changes).
bool PickInputDevice(int index);
int currentInputDevice();
// Every frame, after the camera moved: the listener follows the camera.
void updateListener(float x, float y, float z, float forwardX, float forwardY, float forwardZ);
// Exit: MIDI music stops and input is released.
void stopMidiMusic();
void CleanupInput(platform::LogFile& log);
// Films play in the view; true while one is playing (the editor's own frame waits).
bool filmPlaying();

} // namespace facetor::app
