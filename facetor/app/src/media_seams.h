// media_seams.h: where the editor window meets input devices, sound, music and film.
//
// The window calls these at fixed points (start-up, every frame, the input-device
// menu, exit); media_seams.cpp puts them on the media library (facetor/media).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor::app {

// Start-up, after the settings are read: the input devices (the keyboard and the
// joysticks attached now; logs its lines; false ends start-up) and the sound device
// named by the settings. Sound's message boxes go through `ui` (the window passes
// the one that pauses its frame loop).
bool InitInput(platform::LogFile& log);
void InitializeSound(platform::LogFile& log, const std::string& soundDevice, bool disabled,
                     platform::Interaction& ui);
// The start-up sound.
void playStartSound();
// Names of the input devices for the menu (entry 0 is the keyboard).
std::vector<std::string> inputDeviceNames();
// Makes device `index` current; false when there is no such device (nothing changes).
bool PickInputDevice(int index);
int currentInputDevice();
// The game-input bits of the current joystick (select/keyboard.h's bits: 0x2 down,
// 0x4 left, 0x8 right, 0x10 up, buttons 0-7 from 0x20 up); 0 when the keyboard is
// current or the joystick is unplugged (it is looked for again on every read).
std::uint32_t ReadJoystickInput();
// Every frame, after the camera moved: the listener follows the camera.
void updateListener(float x, float y, float z, float forwardX, float forwardY, float forwardZ);
// Exit: MIDI music stops and input is released (with the sound device).
void stopMidiMusic();
void CleanupInput(platform::LogFile& log);
// Films play in the view; true while one is playing (the editor's own frame waits).
bool filmPlaying();

} // namespace facetor::app
