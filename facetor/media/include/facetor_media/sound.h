// sound.h: sound start-up on OpenAL, the 3D listener, and the program's sound objects.
//
// The editor's calls, in the order it makes them:
//   SoundStartup s{settings.DsDeviceName, settings.bDisableSound};
//   InitializeSound(s, ui, log);              // once the main window exists
//   PlayStartSound();                         // the start-up sound
//   per frame, after the camera is built:
//     UpdateListener(cameraPosition, cameraFront, cameraUp);  // nothing unless 3D is active
//   at exit: DestroySound();
// Message boxes go through ui with the caption "Sound Error!" (or "SOUND ERROR!!");
// the caller pauses its frame loop inside its Interaction when it needs to.
//
// Coordinates are the editor's (left-handed: x right, y up, z forward) in world
// units; they are turned into OpenAL's right-handed space by negating z, so a
// listener facing (0, 0, 1) in the editor faces OpenAL's (0, 0, -1).
//
// Nothing plays while sound is off (bDisableSound2) or for a null object; play calls
// fail quietly and return false.
#pragma once

#include "audio/wave.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// OpenAL's device and context (ALCdevice, ALCcontext), without its headers.
struct ALCdevice_struct;
struct ALCcontext_struct;

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor::media {

using audio::WaveFile;

struct D3DVECTOR {
  float x = 0, y = 0, z = 0;
};

// The listener as it is set at start-up.
struct DS3DLISTENER {
  D3DVECTOR vPosition{0, 0, 0};
  D3DVECTOR vVelocity{0, 0, 0};
  D3DVECTOR vOrientFront{0, 0, 1};
  D3DVECTOR vOrientTop{0, 1, 0};
  float flDistanceFactor = 0.03125f; // metres per world unit
  float flRolloffFactor = 2.0f;
  float flDopplerFactor = 1.0f;
};

inline constexpr std::uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr int kMaxSoundCopies = 4;

// A wave with up to four copies that can play at once. Buffers are OpenAL sources
// sharing one sample buffer.
struct SNDOBJ {
  const std::uint8_t* pbWaveData = nullptr; // the samples, inside wave
  std::uint32_t cbWaveSize = 0;
  int iAlloc = 0;   // copies, 1..4
  int iCurrent = 0; // the next copy taken when all are playing
  std::array<unsigned, kMaxSoundCopies> Buffers{};
  unsigned sampleBuffer = 0;
  WaveFile wave;
};

// A sound object placed in the world. Buffer3D holds the copies that can be placed
// (all of them for a mono wave; a stereo wave cannot be placed).
struct SNDOBJ3D {
  const std::uint8_t* pbWaveData = nullptr;
  std::uint32_t cbWaveSize = 0;
  int iAlloc = 0;
  int iCurrent = 0;
  std::array<unsigned, kMaxSoundCopies> Buffer3D{};
  std::array<unsigned, kMaxSoundCopies> Buffers{};
  unsigned sampleBuffer = 0;
  WaveFile wave;
};

// What InitializeSound needs. device, when given, is used (and owned from then on)
// instead of opening one by name: tests pass OpenAL's loopback device with its
// contextAttributes. createContext, when given, replaces context creation (want3D
// first, then the plain attempt) so a device without 3D can be simulated.
struct SoundStartup {
  std::string DsDeviceName; // "Sound"/"DriverID"
  bool bDisableSound = false;
  ALCdevice_struct* device = nullptr;
  std::vector<int> contextAttributes;
  std::function<ALCcontext_struct*(ALCdevice_struct*, bool want3D)> createContext;
};

// The sound layer's process-wide state.
struct SoundState {
  ALCdevice_struct* lpDS = nullptr; // the open device
  ALCcontext_struct* context = nullptr;
  bool b3DSoundActive = false; // a 3D context and listener exist
  bool bActive3DSound = false;
  bool bDisableSound = false;  // sound never started or failed
  bool bDisableSound2 = false; // what the play calls look at
  std::string DsDeviceName;
  std::string deviceTaken; // the device actually opened
  DS3DLISTENER Listener3dProps;
  bool efx = false;          // the reverb exists
  unsigned pPropertySet = 0; // the reverb's effect slot (0: none)
  unsigned reverbEffect = 0;
  std::vector<SNDOBJ*> objects; // made by SndObjCreate, freed by DestroySound
  std::vector<SNDOBJ3D*> objects3D;
  SNDOBJ* startSound = nullptr;
};
SoundState& soundState();

// Log lines and messages, used exactly.
inline constexpr const char* kSoundUserDisabled =
    "SOUND : Not setting up, user forced disabled...\n";
inline constexpr const char* kSoundErrorCaption = "Sound Error!";
inline constexpr const char* kSound3DErrorCaption = "SOUND ERROR!!";
inline constexpr const char* kStartSoundName = "sounds\\start.wav";

// Opens the device named DsDeviceName (matched without case against OpenAL's device
// names; the default device when none matches, which the log says), makes a 3D
// context with the listener, or a plain one when 3D cannot be had, and sets up the
// reverb where EFX exists. Every step is logged; failures also show a message box.
void InitializeSound(const SoundStartup& startup, platform::Interaction& ui,
                     platform::LogFile& log);
// The names of the output devices, as InitializeSound matches them (what the set-up
// program offers and stores as "Sound"/"DriverID").
std::vector<std::string> soundDeviceNames();
// Destroys every sound object and closes the device.
void DestroySound();

// Places the listener at the camera (editor coordinates); front and top need not be
// normalised. Does nothing unless 3D sound is active.
void UpdateListener(const D3DVECTOR& position, const D3DVECTOR& front, const D3DVECTOR& top);

// Wave loading: names are looked up among the data files, then as a path. Errors are
// logged with the file and the reason.
bool DSGetWaveFile(const char* name, WaveFile& out, std::string* error = nullptr);
unsigned DSLoadSoundBuffer(const char* name); // an OpenAL buffer, 0 on failure

SNDOBJ* SndObjCreate(const char* name, int iConcurrent);
SNDOBJ3D* SndObj3DCreate(const char* name, int iConcurrent);
void SndObjDestroy(SNDOBJ* pSO);
void SndObj3DDestroy(SNDOBJ3D* pSO);
// A copy that is not playing, else the next in turn (stopped); 0 for a null object.
unsigned SndObjGetFreeBuffer(SNDOBJ* pSO);
unsigned SndObj3DGetFreeBuffer(SNDOBJ3D* pSO);
// Plays from the start, centred. With DSBPLAY_LOOPING only a one-copy object plays.
bool SndObjPlay(SNDOBJ* pSO, std::uint32_t dwPlayFlags);
// Plays at a world position (editor coordinates).
bool SndObj3DPlay(SNDOBJ3D* pSO, std::uint32_t dwPlayFlags, const D3DVECTOR& position);
// Plays a 3D object as if it were at the listener (no placing).
bool SndObj3DPlay_3DDISABLE(SNDOBJ3D* pSO, std::uint32_t dwPlayFlags);
bool SndObjStop(SNDOBJ* pSO);
bool SndObj3DStop(SNDOBJ3D* pSO);
// Reverb environments are fixed at start-up; kept for the callers that name one.
inline void setupEAXEnvironment(std::int16_t) {}

// Makes and plays the start-up sound object (sounds\start.wav).
bool PlayStartSound();

} // namespace facetor::media
