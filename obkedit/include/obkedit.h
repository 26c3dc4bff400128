/* obkedit.h: the object-property dialogs a level editor calls, one per kind of
 * placed object.
 *
 * Usage: fill a record, call its edit_* function on the thread that runs (or will
 * run) the Qt GUI. The function shows a modal dialog filled from the record and
 * returns when it closes. Only when the user presses OK and every value passes its
 * check are the edited values written back into the same record; Cancel leaves it
 * byte for byte as it was. The library keeps no pointer into a record after the call
 * returns (texts it needs later, such as the name-list prefix, are copied).
 *
 * A caller that runs a QApplication keeps it; a caller without one gets one made on
 * the first call and kept for the library's lifetime. A call from a thread other than
 * the GUI thread, or from a program that runs a non-GUI Qt application, does nothing
 * and says so on stderr.
 *
 * Records are arrays of 32-bit words, laid out as the original editor wrote them,
 * except that a word holding a pointer to text is a pointer-sized field here (the
 * offsets below are for LP64: 64-bit Linux). Multi-byte values are in host order.
 */
#ifndef OBKEDIT_H
#define OBKEDIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(OBKEDIT_BUILDING)
#define OBK_API __attribute__((visibility("default")))
#else
#define OBK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits shared by the object records (word 3) and the generator (word 0). */
#define OBK_FLAG_MODE_MARINE (1u << 11)    /* present in the Marine game mode */
#define OBK_FLAG_MODE_VORN (1u << 12)      /* present in the Vorn game mode */
#define OBK_FLAG_MODE_KETHRA (1u << 13)    /* present in the Kethra game mode */
#define OBK_FLAG_TRIGGER (1u << 14)        /* sound object is triggered */
#define OBK_FLAG_NOT_EASY (1u << 20)       /* absent at Easy */
#define OBK_FLAG_NOT_MEDIUM (1u << 21)     /* absent at Medium */
#define OBK_FLAG_NOT_HARD (1u << 22)       /* absent at Hard */
#define OBK_FLAG_OWN_MAX_NPCS (1u << 25)   /* generator: uses its own maximum of characters */
#define OBK_FLAG_OWN_TIMES (1u << 26)      /* generator: own rates, not the global times */
#define OBK_FLAG_EDITED (1u << 27)         /* generator: set whenever its dialog opened */
#define OBK_FLAG_MP_START (1u << 30)       /* generator: multiplayer start */
#define OBK_FLAG_START_INACTIVE (1u << 31) /* starts inactive */

/* Placed object of any kind (edit_simple_object). */
typedef struct SimpleObjectRecord {
  int32_t type;        /* meaning per kind */
  int32_t extra;       /* subtype; kind 1: bits 0-7 name index, bits 8-31 subtype */
  int32_t kind;        /* 0 object, 1 DSK character, 2 sound, 3 generator, 4 Tombrel creature */
  uint32_t flags;      /* OBK_FLAG_* */
  uint32_t values;     /* bits 0-15 value 1 (mass, 100 g units), 16-31 value 2 (integrity/health) */
  int32_t explosion;   /* 0 None, 1 Small, 2 Big, 3 Molotov; others read as 0 */
  int32_t game;        /* kind 0: 0 DSK objects, other x4 objects */
  int32_t destruction; /* x4 objects: destruction type */
} SimpleObjectRecord;

/* DSK character (edit_dsk_bad_guy). */
typedef struct DskBadGuyRecord {
  int32_t type;
  int32_t extra;      /* subtype or weapons */
  int32_t name_index; /* only bits 0-7 are edited */
  uint32_t flags;
  int32_t value1;
  int32_t value2;
  const char* name_prefix; /* put before the name-list file names; may be NULL */
} DskBadGuyRecord;

/* Tombrel creature (edit_x4_bad_guy). */
typedef struct X4BadGuyRecord {
  int32_t type; /* creature type */
  int32_t subtype;
  int32_t texture_id; /* only bits 0-7 are edited */
  uint32_t flags;
  int32_t distance;   /* thousandths of a unit */
  uint32_t objective; /* bits 0-2 objective 0-4, bit 8 female, bit 9 child */
} X4BadGuyRecord;

/* Character generator (edit_generator). Weights are 0-1000. */
typedef struct GeneratorRecord {
  uint32_t flags;
  int32_t marine_burst_rifle, marine_flamer, marine_trackergun, marine_lancer;
  int32_t marine_grenade, marine_minigun;
  int32_t civ_shotgun, civ_pistol, civ_flamer, civ_unarmed, civ_molotov;
  int32_t vorn, kethvorn, vornwarden;
  int32_t initial_rate;  /* per minute, hundredths (0-5000) */
  int32_t rate_increase; /* per minute, hundredths (0-5000) */
  int32_t marine_pistol;
  int32_t max_npcs; /* 0-255 */
} GeneratorRecord;

/* Light effect (edit_light_fx). Times are unsigned 16.16 fixed-point seconds. */
typedef struct LightFxRecord {
  int32_t type;          /* 0 random flicker, 1 strobe, 2 switch, 3 flicky switch */
  int32_t default_state; /* 0 up, 1 down (types 1-3) */
  uint32_t fade_up, fade_down, after_up, after_down;
} LightFxRecord;

/* Sound object (edit_sound). */
typedef struct SoundRecord {
  char file[256];        /* WAV name relative to the sound directory, '\' separated */
  float inner_range;     /* metres, 0-1000 */
  float outer_range;     /* metres, 0-2000 */
  float pitch;           /* semitones, -48 to 48 */
  float volume;          /* percent, 0-100 */
  uint32_t flags;        /* bit 0 not playing at start, bit 1 not looping */
  uint32_t flag_mask;    /* which flag bits the dialog may change */
  const char* directory; /* the sound directory; may be NULL */
  int32_t probability;   /* one in x, 0-65000 */
} SoundRecord;

/* Tombrel sound (edit_tombrel_sound). */
typedef struct TombrelSoundRecord {
  const char* directory; /* the sound directory; may be NULL */
  char file[256];
  float inner_range, outer_range;   /* metres */
  float pitch_min, pitch_max;       /* semitones */
  float volume_min, volume_max;     /* 0-100 */
  int32_t restart_min, restart_max; /* seconds, 0-127 */
  int32_t fade_rate;                /* percent of full volume per second, 0-100 */
  int32_t playing, looped, random, circle, approach, flat, external; /* 0/1 */
} TombrelSoundRecord;

/* Tombrel inanimate object (edit_tombrel_inanimate). */
typedef struct InanimateRecord {
  int32_t destruction; /* 0 default, 1 indestructable */
  int32_t health;      /* 0-100 */
  int8_t pickups[4];   /* generated pickups */
} InanimateRecord;

/* Tombrel pickup (edit_tombrel_pickup). */
typedef struct PickupRecord {
  int32_t type;
  int32_t starts_inactive;
} PickupRecord;

OBK_API void edit_simple_object(SimpleObjectRecord* record);
OBK_API void edit_dsk_bad_guy(DskBadGuyRecord* record);
OBK_API void edit_x4_bad_guy(X4BadGuyRecord* record);
OBK_API void edit_generator(GeneratorRecord* record);
/* enable_ok NULL opens the dialog for viewing only (OK disabled). */
OBK_API void edit_light_fx(LightFxRecord* record, const void* enable_ok);
OBK_API void edit_sound(SoundRecord* record);
OBK_API void edit_tombrel_sound(TombrelSoundRecord* record);
OBK_API void edit_tombrel_inanimate(InanimateRecord* record);
OBK_API void edit_tombrel_pickup(PickupRecord* record);

/* Scripted answers (for hosts that test, and for obkedit-run --answers): the next
 * edit_* call runs script instead of waiting for a person, then forgets it. One
 * command a line, '#' starts a comment:
 *   text ID VALUE...   replace an edit's text      choose ID LABEL...  pick a combo item
 *   check ID on|off    set a check box             click ID            press a button
 *   key ID F1          press F1 on a control       show ID / dump      log controls
 *   ok / cancel        press OK / Cancel           copy / paste TEXT   clipboard
 *   grab FILE.png      save a picture of the dialog
 * Message boxes are answered with OK and logged. Returns 0 when the script parses,
 * otherwise -1 with the reason in obkedit_answers_log(). */
OBK_API int obkedit_set_answers(const char* script);
/* What the last scripted call logged (messages, shown controls, problems); valid
 * until the next edit_* or obkedit_set_answers call. */
OBK_API const char* obkedit_answers_log(void);
/* 1 when the last edit_* call showed its dialog; 0 when it could not (no record, no
 * display, not the GUI thread, a non-GUI Qt application, an internal failure: the
 * reason is on stderr and the record is untouched). */
OBK_API int obkedit_last_call_shown(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layouts on 64-bit Linux. A pointer field takes 8 bytes where the original
 * record had a 4-byte word. */
#if defined(__LP64__)
#ifdef __cplusplus
#define OBK_STATIC_ASSERT static_assert
#else
#define OBK_STATIC_ASSERT _Static_assert
#endif
OBK_STATIC_ASSERT(sizeof(SimpleObjectRecord) == 32, "SimpleObjectRecord: 8 words");
OBK_STATIC_ASSERT(offsetof(SimpleObjectRecord, destruction) == 28, "word 7");
OBK_STATIC_ASSERT(offsetof(DskBadGuyRecord, value2) == 20, "word 5");
OBK_STATIC_ASSERT(offsetof(DskBadGuyRecord, name_prefix) == 24, "prefix after word 5");
OBK_STATIC_ASSERT(sizeof(DskBadGuyRecord) == 32, "six words and a pointer");
OBK_STATIC_ASSERT(sizeof(X4BadGuyRecord) == 24, "X4BadGuyRecord: 6 words");
OBK_STATIC_ASSERT(offsetof(GeneratorRecord, max_npcs) == 72, "word 18");
OBK_STATIC_ASSERT(sizeof(GeneratorRecord) == 76, "GeneratorRecord: 19 words");
OBK_STATIC_ASSERT(sizeof(LightFxRecord) == 24, "LightFxRecord: 6 words");
OBK_STATIC_ASSERT(offsetof(SoundRecord, inner_range) == 256, "ranges after the name");
OBK_STATIC_ASSERT(offsetof(SoundRecord, flag_mask) == 276, "mask");
OBK_STATIC_ASSERT(offsetof(SoundRecord, directory) == 280, "directory pointer");
OBK_STATIC_ASSERT(offsetof(SoundRecord, probability) == 288, "probability after the pointer");
OBK_STATIC_ASSERT(sizeof(SoundRecord) == 296, "SoundRecord: 288 bytes + 4 pointer + 4 padding");
OBK_STATIC_ASSERT(offsetof(TombrelSoundRecord, file) == 8, "name after the pointer");
OBK_STATIC_ASSERT(offsetof(TombrelSoundRecord, inner_range) == 264, "ranges");
OBK_STATIC_ASSERT(offsetof(TombrelSoundRecord, restart_min) == 288, "restart times");
OBK_STATIC_ASSERT(offsetof(TombrelSoundRecord, external) == 324, "last flag");
OBK_STATIC_ASSERT(sizeof(TombrelSoundRecord) == 328, "324 bytes + 4 for the pointer");
OBK_STATIC_ASSERT(offsetof(InanimateRecord, pickups) == 8, "pickup bytes 8-11");
OBK_STATIC_ASSERT(sizeof(InanimateRecord) == 12, "InanimateRecord: 3 words");
OBK_STATIC_ASSERT(sizeof(PickupRecord) == 8, "PickupRecord: 2 words");
#undef OBK_STATIC_ASSERT
#endif

#endif /* OBKEDIT_H */
