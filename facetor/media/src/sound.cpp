/*
 * Drives sound output through OpenAL, keeping every piece of state in the one SoundState that
 * soundState() returns. InitializeSound must run first: it takes a device (given, named by the
 * launcher, or the default), creates a context (3D first, then plain), and for a 3D context
 * applies the listener and tries to add an EFX reverb slot. Each sound object loads one wave into
 * one OpenAL buffer shared by iAlloc sources. A play call takes an idle source or cuts the oldest
 * one, places it relative to the listener or in the world, and starts it. Created objects are
 * registered in the state's lists, so DestroySound can delete them before it tears down the
 * context and device.
 */
#include "facetor_media/sound.h"

#include "audio/wave_player.h"

#include "platform/interaction.h"
#include "platform/log.h"
#include "platform/paths.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace facetor::media {

namespace {

// Both pointers are set by InitializeSound and cleared by DestroySound; logLine and the
// stereo-wave message box check them for null, so nothing is logged or shown outside that span.
platform::LogFile* g_log = nullptr;    // the log InitializeSound was given
platform::Interaction* g_ui = nullptr; // and where its messages go

void logLine(const std::string& text) {
  if (g_log) g_log->write(text);
}

// Lengths must match first; each char is cast to unsigned char before tolower so bytes above 127
// never reach it as negative values.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The name a device was opened as (the enumerated name, not the library's).
std::string openedName(ALCdevice* device) {
  // The all-devices specifier is preferred when available, so the name comes from the same list
  // deviceNames enumerates and can match the launcher's stored name.
  const bool all = alcIsExtensionPresent(device, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const ALCchar* name =
      alcGetString(device, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  return name ? name : "";
}

std::vector<std::string> deviceNames() {
  std::vector<std::string> names;
  const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
  const ALCchar* list =
      alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  // The string holds null-terminated names ended by an empty one; each step skips a name plus its
  // terminator, so "A\0BB\0\0" yields "A" and "BB".
  while (list && *list) {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

// The device-creation errors, worded as the start-up log has always worded them.
const char* contextErrorLine(ALCenum error) {
  // Any other code, ALC_NO_ERROR included, falls to the last line.
  switch (error) {
  case ALC_INVALID_DEVICE:
    return "          - DSERR_UNINITIALIZED\n";
  case ALC_INVALID_VALUE:
    return "          - DSERR_INVALIDPARAM\n";
  case ALC_OUT_OF_MEMORY:
    return "          - DSERR_OUTOFMEMORY\n";
  case ALC_INVALID_CONTEXT:
    return "          - DSERR_CONTROLUNAVAIL\n";
  default:
    return "          - DSERR_UNSUPPORTED\n";
  }
}

// OpenAL's space is right-handed: the editor's z runs the other way.
void alVector(ALenum param, const D3DVECTOR& v) {
  // Only z is negated: (1, 2, 3) becomes (1, 2, -3). Source positions flip z on their own when
  // played.
  alListener3f(param, v.x, v.y, -v.z);
}

// Distances: OpenAL has no unit, so the listener's distance factor (metres per world
// unit) goes into the speed of sound in world units per second (Doppler) and into
// EFX's metres per unit (air absorption and reverb). Roll-off: each
// placed source uses the inverse-distance-clamped model with the listener's roll-off
// factor and a reference distance of one metre in world units, which is how the
// attenuation of the original 3D sound layer falls with distance. Doppler is as given.
void applyListener(const DS3DLISTENER& l) {
  alVector(AL_POSITION, l.vPosition);
  alVector(AL_VELOCITY, l.vVelocity);
  // Both front and top vectors get z negated, so the orientation stays consistent with the flipped
  // position.
  const ALfloat orientation[6] = {l.vOrientFront.x, l.vOrientFront.y, -l.vOrientFront.z,
                                  l.vOrientTop.x,   l.vOrientTop.y,   -l.vOrientTop.z};
  alListenerfv(AL_ORIENTATION, orientation);
  // The distance model is global to the context, so this one call covers every source.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alDopplerFactor(l.flDopplerFactor);
  // Example: a distance factor of 0.5 metres per unit gives 686.6 world units per second.
  alSpeedOfSound(343.3f / l.flDistanceFactor);
  // The reverb's air absorption works in metres: it takes the speed of sound above
  // times the metres per unit. Without this it would see sound 32 times too fast
  // and cut its high-frequency decay to nothing.
  if (alcIsExtensionPresent(alcGetContextsDevice(alcGetCurrentContext()), "ALC_EXT_EFX"))
    alListenerf(AL_METERS_PER_UNIT, l.flDistanceFactor);
}

// Example: 0.5 metres per unit gives a reference distance of 2 units, which is one metre. It is
// read only when a 3D object is created.
float referenceDistance() {
  return 1.0f / soundState().Listener3dProps.flDistanceFactor;
}

ALCcontext* defaultCreateContext(ALCdevice* device, const std::vector<int>& extra, bool want3D) {
  // The caller's extra attributes go first; the list must end with a zero, as alcCreateContext
  // requires.
  std::vector<ALCint> attrs(extra.begin(), extra.end());
  if (want3D) {
    // Placed sources are mono voices: a 3D context asks for enough of them.
    attrs.push_back(ALC_MONO_SOURCES);
    attrs.push_back(32);
  }
  attrs.push_back(0);
  return alcCreateContext(device, attrs.data());
}

// Sets up the reverb (environment 15, reverb volume 0.111, decay 3.145 s) as an EFX
// effect slot that placed sources send to.
void setupReverb(SoundState& s) {
  if (!alcIsExtensionPresent(s.lpDS, "ALC_EXT_EFX")) return;
  // Clears any stale error, so the check below reflects only the two generate calls.
  alGetError();
  ALuint slot = 0, effect = 0;
  alGenAuxiliaryEffectSlots(1, &slot);
  alGenEffects(1, &effect);
  if (alGetError() != AL_NO_ERROR) {
    logLine("SOUND : No reverb (EFX effect slots unavailable)\n");
    return;
  }
  // The preset supplies every parameter except the decay time and the slot gain, which are set
  // explicitly.
  const EFXEAXREVERBPROPERTIES p = EFX_REVERB_PRESET_FOREST;
  alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
  // If the EAX reverb type is rejected, the standard reverb takes the subset of preset values it
  // supports. The type check also consumes that error.
  if (alGetError() == AL_NO_ERROR) {
    alEffectf(effect, AL_EAXREVERB_DENSITY, p.flDensity);
    alEffectf(effect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
    alEffectf(effect, AL_EAXREVERB_GAIN, p.flGain);
    alEffectf(effect, AL_EAXREVERB_GAINHF, p.flGainHF);
    alEffectf(effect, AL_EAXREVERB_GAINLF, p.flGainLF);
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME, 3.145f);
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
    alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
    alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
  } else {
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alEffectf(effect, AL_REVERB_DENSITY, p.flDensity);
    alEffectf(effect, AL_REVERB_DIFFUSION, p.flDiffusion);
    alEffectf(effect, AL_REVERB_GAIN, p.flGain);
    alEffectf(effect, AL_REVERB_GAINHF, p.flGainHF);
    alEffectf(effect, AL_REVERB_DECAY_TIME, 3.145f);
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
  }
  // One error check below covers every call after the type check; on failure, both the slot and
  // the effect are deleted.
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
  alAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, 0.111f); // the reverb's volume
  if (alGetError() != AL_NO_ERROR) {
    alDeleteAuxiliaryEffectSlots(1, &slot);
    alDeleteEffects(1, &effect);
    logLine("SOUND : No reverb (the effect could not be set)\n");
    return;
  }
  // A non-zero pPropertySet marks the reverb as present: SndObj3DCreate sends to it and
  // DestroySound deletes it.
  s.efx = true;
  s.pPropertySet = slot;
  s.reverbEffect = effect;
}

bool soundReady() {
  const SoundState& s = soundState();
  // bDisableSound2 is set together with bDisableSound on every start-up failure, so play calls
  // refuse once sound is disabled.
  return s.context != nullptr && !s.bDisableSound2;
}

bool isPlaying(ALuint source) {
  // A never-played source reports AL_INITIAL, which counts as not playing; if the query fails, the
  // AL_STOPPED default stands.
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

// Loads the wave into one OpenAL buffer and makes the copies that play it.
template <class Obj>
Obj* createObject(const char* name, int iConcurrent) {
  // Returns an owning raw pointer that the caller must register or destroy. The wave stays in the
  // object because pbWaveData points into it. Copies are clamped to 1..kMaxSoundCopies.
  SoundState& s = soundState();
  if (!name || !s.context) return nullptr;
  auto obj = std::make_unique<Obj>();
  std::string error;
  if (!DSGetWaveFile(name, obj->wave, &error)) {
    logLine("ERROR SOUND : " + error + "\n");
    return nullptr;
  }
  obj->pbWaveData = obj->wave.view.samples.data();
  obj->cbWaveSize = static_cast<std::uint32_t>(obj->wave.view.samples.size());
  obj->iAlloc = std::clamp(iConcurrent, 1, kMaxSoundCopies);
  // Clears earlier errors so the check after alGenSources also catches a failed buffer fill.
  alGetError();
  alGenBuffers(1, &obj->sampleBuffer);
  audio::fillAlBuffer(obj->sampleBuffer, obj->wave.view);
  alGenSources(obj->iAlloc, obj->Buffers.data());
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(obj->iAlloc, obj->Buffers.data());
    alDeleteBuffers(1, &obj->sampleBuffer);
    logLine(std::string("ERROR SOUND : no sound buffers for ") + name + "\n");
    return nullptr;
  }
  // Every copy plays the same single buffer.
  for (int i = 0; i < obj->iAlloc; ++i)
    alSourcei(obj->Buffers[static_cast<std::size_t>(i)], AL_BUFFER,
              static_cast<ALint>(obj->sampleBuffer));
  return obj.release();
}

template <class Obj>
void destroyObject(Obj* o) {
  if (!o) return;
  // OpenAL names are deleted only while a context exists; without one, only the memory is freed.
  if (soundState().context) {
    alDeleteSources(o->iAlloc, o->Buffers.data());
    alDeleteBuffers(1, &o->sampleBuffer);
  }
  delete o;
}

template <class Obj>
unsigned freeBuffer(Obj* o) {
  // Returns 0 for no source, which callers treat as failure.
  if (!o || o->iAlloc <= 0) return 0;
  // The first idle copy wins. If all are busy, the copy at iCurrent is cut and taken: with 3
  // copies and iCurrent 2, copy 2 stops and iCurrent becomes 0.
  for (int i = 0; i < o->iAlloc; ++i)
    if (!isPlaying(o->Buffers[static_cast<std::size_t>(i)]))
      return o->Buffers[static_cast<std::size_t>(i)];
  const ALuint source = o->Buffers[static_cast<std::size_t>(o->iCurrent)];
  o->iCurrent = (o->iCurrent + 1) % o->iAlloc;
  alSourceStop(source);
  return source;
}

// Centred at the listener (no distance, no panning).
void makeUnplaced(ALuint source) {
  // Relative to the listener at offset zero, so distance and direction have no effect.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0, 0, 0);
}

bool startSource(ALuint source, std::uint32_t flags) {
  // Rewinding makes a reused source start from the beginning. Looping is set on every play so a
  // previous looping play does not carry over. The error check covers everything since the
  // caller's alGetError.
  alSourceRewind(source);
  alSourcei(source, AL_LOOPING, (flags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE);
  alSourcePlay(source);
  return alGetError() == AL_NO_ERROR;
}

} // namespace

std::vector<std::string> soundDeviceNames() {
  return deviceNames();
}

SoundState& soundState() {
  // A function-local static: one state for the program, built on first use.
  static SoundState state;
  return state;
}

void InitializeSound(const SoundStartup& startup, platform::Interaction& ui,
                     platform::LogFile& log) {
  SoundState& s = soundState();
  // Starting again releases the old device, context and every registered object before anything is
  // reset.
  if (s.lpDS) DestroySound(); // started again: the old device and objects go first
  g_log = &log;
  g_ui = &ui;
  s.b3DSoundActive = false;
  s.bActive3DSound = false;
  s.DsDeviceName = startup.DsDeviceName;
  s.bDisableSound = startup.bDisableSound;
  s.bDisableSound2 = s.bDisableSound;
  auto box = [&](const char* text) {
    ui.messageBox(kSoundErrorCaption, text, platform::MessageIcon::Error,
                  platform::MessageButtons::Ok);
  };
  if (s.bDisableSound) {
    // A given device is closed here because sound will not use it.
    if (startup.device) alcCloseDevice(startup.device);
    log.write(kSoundUserDisabled);
    return;
  }

  // The device: the one given, else the one the launcher chose, else the default.
  if (startup.device) {
    s.lpDS = startup.device;
    s.deviceTaken = openedName(s.lpDS);
  } else {
    const auto names = deviceNames();
    // An empty stored name matches nothing, so the default device is taken.
    const auto match = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return !s.DsDeviceName.empty() && equalNoCase(n, s.DsDeviceName);
    });
    if (match != names.end()) {
      s.lpDS = alcOpenDevice(match->c_str());
      s.deviceTaken = *match;
    } else {
      log.writef("SOUND : No device named \"%s\", taking the default device\n",
                 s.DsDeviceName.c_str());
      s.lpDS = alcOpenDevice(nullptr);
      if (s.lpDS) s.deviceTaken = openedName(s.lpDS);
    }
  }
  // Opening by name or as the default can return null; both paths end up here.
  if (!s.lpDS) {
    log.write("ERROR SOUND : Failed Direct Sound Create\n");
    box("Failed Direct Sound Create");
    s.bDisableSound = s.bDisableSound2 = true;
    return;
  }
  // The device taken, how it was chosen, and the name the launcher stored.
  log.writef("DIRECTSOUNDCREATE : %s - %s - %s\n", s.deviceTaken.c_str(),
             startup.device ? "given"
                            : (equalNoCase(s.deviceTaken, s.DsDeviceName) ? "named" : "default"),
             s.DsDeviceName.c_str());

  // OpenAL has no cooperation levels; sharing the device with other programs is the
  // sound server's business.
  log.write("SOUND : Setting Cooperation level - ");
  log.write("OK!\n");

  // A caller-supplied hook replaces the default creation and ignores contextAttributes.
  auto create = [&](bool want3D) {
    return startup.createContext ? startup.createContext(s.lpDS, want3D)
                                 : defaultCreateContext(s.lpDS, startup.contextAttributes, want3D);
  };
  log.write("SOUND : Trying to create 3D Primary Buffer - ");
  // A 3D context is tried first; if that fails, a plain one. If both fail, the device is closed
  // and sound is disabled.
  s.context = create(true);
  if (s.context) {
    s.b3DSoundActive = true;
    log.write("OK! Got 3D Primary Buffer\n");
  } else {
    log.write("\nERROR SOUND : Failed to create 3D Primary Buffer\n");
    box("Failed to create 3D Primary Buffer");
    log.write("SOUND : Trying to create Standard Primary Buffer - ");
    s.context = create(false);
    if (s.context) {
      log.write("OK! Got Standard Primary Buffer\n");
    } else {
      // The error is read before the device it belongs to is closed.
      const ALCenum error = alcGetError(s.lpDS);
      s.bDisableSound = s.bDisableSound2 = true;
      alcCloseDevice(s.lpDS);
      s.lpDS = nullptr;
      log.write("\nERROR SOUND : Failed to create Standard Primary Buffer\n");
      log.write(contextErrorLine(error));
      box("Failed to create Standard Primary Buffer");
      return;
    }
  }

  // A failure here is only reported; the context stays set, so later calls still see it.
  if (!alcMakeContextCurrent(s.context)) {
    log.write("ERROR SOUND : Failed to PLAY Primary Sound Buffer\n");
    box("Failed to PLAY Primary buffer");
  }
  if (s.b3DSoundActive) {
    log.write("SOUND : Trying to get Listener Interface - ");
    // Clears stale errors so the check below reflects only applyListener. The reverb is tried only
    // once the listener works.
    alGetError();
    applyListener(s.Listener3dProps);
    if (alGetError() == AL_NO_ERROR) {
      log.write("OK!\n");
      s.bActive3DSound = true;
      setupReverb(s);
    } else {
      log.write("ERROR SOUND : Failed to get Listener Interface\n");
      box("Failed to get Listener interface");
    }
  }
}

void DestroySound() {
  SoundState& s = soundState();
  // The order is sources and buffers, then the effect slot and effect, then unsetting the current
  // context before destroying it, and the device last. The start sound is among the objects and
  // goes with them.
  if (s.context) {
    for (SNDOBJ* o : s.objects) destroyObject(o);
    for (SNDOBJ3D* o : s.objects3D) destroyObject(o);
    if (s.pPropertySet) alDeleteAuxiliaryEffectSlots(1, &s.pPropertySet);
    if (s.reverbEffect) alDeleteEffects(1, &s.reverbEffect);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
  }
  if (s.lpDS) alcCloseDevice(s.lpDS);
  // Resets every field to its default, so a later InitializeSound starts fresh.
  s = SoundState{};
  g_log = nullptr;
  g_ui = nullptr;
}

void UpdateListener(const D3DVECTOR& position, const D3DVECTOR& front, const D3DVECTOR& top) {
  SoundState& s = soundState();
  if (!s.b3DSoundActive || !s.context) return;
  // The position is always applied; the orientation only when it is usable.
  s.Listener3dProps.vPosition = position;
  alVector(AL_POSITION, position);
  // An orientation needs two directions that are not parallel (a camera looking
  // straight up with "up" as its top has none): the last good one is kept then.
  const D3DVECTOR side{front.y * top.z - front.z * top.y, front.z * top.x - front.x * top.z,
                       front.x * top.y - front.y * top.x};
  // Squared lengths are used. The side test is relative to the front length, so it does not depend
  // on scale; front (0,1,0) with top (0,1,0) gives side zero and keeps the old orientation. The
  // negated comparisons also reject NaN.
  const float frontLength = front.x * front.x + front.y * front.y + front.z * front.z;
  const float sideLength = side.x * side.x + side.y * side.y + side.z * side.z;
  if (!(frontLength > 1e-12f) || !(sideLength > 1e-6f * frontLength)) return;
  s.Listener3dProps.vOrientFront = front;
  s.Listener3dProps.vOrientTop = top;
  const ALfloat orientation[6] = {front.x, front.y, -front.z, top.x, top.y, -top.z};
  alListenerfv(AL_ORIENTATION, orientation);
}

bool DSGetWaveFile(const char* name, WaveFile& out, std::string* error) {
  if (!name) return false;
  // A found data file wins; otherwise the name is converted to a host path. out is left untouched
  // on failure.
  const auto found = platform::findDataFile(name);
  auto wave = audio::loadWaveFile(
      found ? *found : std::filesystem::path{platform::toHostPath(name)}, error);
  if (!wave) return false;
  out = std::move(*wave);
  return true;
}

// Returns an OpenAL buffer name, or 0. It is not registered, so DestroySound never deletes it; the
// caller owns it.
unsigned DSLoadSoundBuffer(const char* name) {
  if (!soundState().context) return 0;
  WaveFile wave;
  std::string error;
  if (!DSGetWaveFile(name, wave, &error)) {
    logLine("ERROR SOUND : " + error + "\n");
    return 0;
  }
  ALuint buffer = 0;
  alGetError();
  alGenBuffers(1, &buffer);
  audio::fillAlBuffer(buffer, wave.view);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    return 0;
  }
  return buffer;
}

SNDOBJ* SndObjCreate(const char* name, int iConcurrent) {
  SNDOBJ* o = createObject<SNDOBJ>(name, iConcurrent);
  if (!o) return nullptr;
  for (int i = 0; i < o->iAlloc; ++i) makeUnplaced(o->Buffers[static_cast<std::size_t>(i)]);
  // Registered so DestroySound frees it and SndObjDestroy can find it.
  soundState().objects.push_back(o);
  return o;
}

SNDOBJ3D* SndObj3DCreate(const char* name, int iConcurrent) {
  SNDOBJ3D* o = createObject<SNDOBJ3D>(name, iConcurrent);
  if (!o) return nullptr;
  SoundState& s = soundState();
  s.objects3D.push_back(o);
  // Only a mono wave can be placed in the world.
  if (o->wave.view.format.channels != 1) {
    // The object is unregistered before it is destroyed, so the list never holds a freed pointer.
    s.objects3D.pop_back();
    destroyObject(o);
    logLine(std::string("ERROR SOUND : ") + name + ": a stereo wave cannot be placed\n");
    if (g_ui)
      g_ui->messageBox(kSound3DErrorCaption, "Can't get 3D Sound Buffer Interface",
                       platform::MessageIcon::Error, platform::MessageButtons::Ok);
    return nullptr;
  }
  // Buffer3D mirrors Buffers. Roll-off and reference distance are set only here, so later listener
  // changes do not reach existing objects.
  for (int i = 0; i < o->iAlloc; ++i) {
    const ALuint src = o->Buffers[static_cast<std::size_t>(i)];
    o->Buffer3D[static_cast<std::size_t>(i)] = src;
    alSourcef(src, AL_ROLLOFF_FACTOR, s.Listener3dProps.flRolloffFactor);
    alSourcef(src, AL_REFERENCE_DISTANCE, referenceDistance());
    // Placed sources send to the reverb slot only when the reverb was set up.
    if (s.pPropertySet)
      alSource3i(src, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(s.pPropertySet), 0,
                 AL_FILTER_NULL);
  }
  return o;
}

void SndObjDestroy(SNDOBJ* pSO) {
  auto& v = soundState().objects;
  // A pointer that is not registered, including null or an already destroyed one, is ignored.
  // Clearing startSound lets PlayStartSound create a fresh one.
  const auto it = std::find(v.begin(), v.end(), pSO);
  if (it == v.end()) return;
  v.erase(it);
  if (soundState().startSound == pSO) soundState().startSound = nullptr;
  destroyObject(pSO);
}

void SndObj3DDestroy(SNDOBJ3D* pSO) {
  auto& v = soundState().objects3D;
  const auto it = std::find(v.begin(), v.end(), pSO);
  if (it == v.end()) return;
  v.erase(it);
  destroyObject(pSO);
}

unsigned SndObjGetFreeBuffer(SNDOBJ* pSO) {
  // Returns 0 without a context.
  return soundState().context ? freeBuffer(pSO) : 0;
}
unsigned SndObj3DGetFreeBuffer(SNDOBJ3D* pSO) {
  return soundState().context ? freeBuffer(pSO) : 0;
}

bool SndObjPlay(SNDOBJ* pSO, std::uint32_t dwPlayFlags) {
  if (!pSO || !soundReady()) return false;
  // A looping play is refused unless the object has exactly one copy.
  if ((dwPlayFlags & DSBPLAY_LOOPING) && pSO->iAlloc != 1) return false;
  const ALuint source = freeBuffer(pSO);
  if (!source) return false;
  // Clears earlier errors so startSource's check reflects only this play.
  alGetError();
  makeUnplaced(source); // pan 0
  return startSource(source, dwPlayFlags);
}

bool SndObj3DPlay(SNDOBJ3D* pSO, std::uint32_t dwPlayFlags, const D3DVECTOR& position) {
  if (!pSO || !soundReady()) return false;
  if ((dwPlayFlags & DSBPLAY_LOOPING) && pSO->iAlloc != 1) return false;
  const ALuint source = freeBuffer(pSO);
  if (!source) return false;
  alGetError();
  // Without a 3D context, the placed object plays at the listener.
  if (soundState().b3DSoundActive) {
    alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(source, AL_POSITION, position.x, position.y, -position.z);
  } else {
    makeUnplaced(source);
  }
  return startSource(source, dwPlayFlags);
}

bool SndObj3DPlay_3DDISABLE(SNDOBJ3D* pSO, std::uint32_t dwPlayFlags) {
  if (!pSO || !soundReady()) return false;
  if ((dwPlayFlags & DSBPLAY_LOOPING) && pSO->iAlloc != 1) return false;
  const ALuint source = freeBuffer(pSO);
  if (!source) return false;
  alGetError();
  // The given flags are used, but the sound always plays at the listener whether or not 3D is
  // active.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0, 0, 0);
  return startSource(source, dwPlayFlags);
}

bool SndObjStop(SNDOBJ* pSO) {
  if (!pSO || !soundState().context) return false;
  // Stops every copy of the object at once.
  alSourceStopv(pSO->iAlloc, pSO->Buffers.data());
  return true;
}

bool SndObj3DStop(SNDOBJ3D* pSO) {
  if (!pSO || !soundState().context) return false;
  alSourceStopv(pSO->iAlloc, pSO->Buffers.data());
  return true;
}

bool PlayStartSound() {
  SoundState& s = soundState();
  if (!s.context) return false;
  // Created on first use with one copy and then reused. If creation fails, SndObjPlay gets null
  // and returns false, and the next call tries to create it again.
  if (!s.startSound) s.startSound = SndObjCreate(kStartSoundName, 1);
  return SndObjPlay(s.startSound, 0);
}

} // namespace facetor::media
