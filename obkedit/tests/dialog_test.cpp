// The dialogs as a level editor reaches them: through the C entry points, with the
// scripted answers standing in for the person (offscreen Qt, no sound device).
#include "obkedit.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loads the scripted answers and fails the test, showing the log, if the script is refused. Then
// it runs the dialog entry point on the record and returns the answers log for matching.
template <class R, class Fn>
std::string run(R& record, Fn fn, const std::string& script) {
  EXPECT_EQ(obkedit_set_answers(script.c_str()), 0) << obkedit_answers_log();
  fn(&record);
  return obkedit_answers_log();
}

// Each expected text must appear somewhere in the log; order is not checked.
void expectLines(const std::string& log, const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    EXPECT_NE(log.find(l), std::string::npos) << "missing: " << l << "\nlog:\n" << log;
}

template <class R>
bool sameBytes(const R& a, const R& b) {
  return std::memcmp(&a, &b, sizeof(R)) == 0;
}

// The same fresh-folder helper as in the core tests, with an obkedit- prefix; files from a
// previous run are deleted.
fs::path tempDir(const std::string& name) {
  const char* base = std::getenv("DSK_TEST_TMP");
  fs::path dir = fs::path(base ? base : "/tmp") / ("obkedit-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Creates any missing parent folders, then writes in binary mode so that no newline is translated.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A little-endian 4-byte string for the WAVE sizes and rates.
std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A 16-bit mono PCM WAVE of n samples.
std::string wave(std::uint32_t n) {
  // A 16-byte fmt body with rate 22050 and byte rate 44100, that is two bytes per mono frame.
  std::string fmt = std::string("\x01\x00\x01\x00", 4) + le32(22050) + le32(44100) +
                    std::string("\x02\x00\x10\x00", 4);
  // n two-byte samples of constant filler.
  std::string data(n * 2, '\x10');
  // The RIFF size counts everything after itself: 4 for WAVE, 8 + 16 for fmt, 8 for the data
  // header, plus 2n, so wave(64) gives 164.
  return "RIFF" + le32(4 + 8 + 16 + 8 + n * 2) + "WAVE" + "fmt " + le32(16) + fmt + "data" +
         le32(n * 2) + data;
}

// Returns a zeroed SimpleObjectRecord with the five words these tests vary. values holds the mass
// in its low 16 bits and the integrity or health in its high 16 bits.
SimpleObjectRecord simple(std::int32_t kind, std::int32_t type, std::int32_t extra,
                          std::uint32_t values = 0, std::int32_t game = 0) {
  SimpleObjectRecord r{};
  r.kind = kind;
  r.type = type;
  r.extra = extra;
  r.values = values;
  r.game = game;
  return r;
}

// ----------------------------------------------------------------------------------
// Edit object properties

TEST(ObkObjectDialog, OpensFromTheRecord) {
  struct Case {
    const char* name;
    SimpleObjectRecord record;
    std::vector<std::string> shown;
  };
  // Armour with explosion 7, which the dialog shows as the None radio.
  SimpleObjectRecord explosive = simple(0, 5, 1);
  explosive.explosion = 7;
  SimpleObjectRecord sound = simple(2, 1, 42);
  sound.flags = OBK_FLAG_TRIGGER;
  // A game-1 object with health 55 in the high half of values and mass 300 in the low half.
  SimpleObjectRecord x4 = simple(0, 2, 4, (55u << 16) | 300u, 1);
  x4.destruction = 3;
  // The static case packs 70000 into values, but only the low half is read as mass: 70000 & 0xFFFF
  // = 4464. The character case puts subtype 20 in bits 8-31 and name 0 in bits 0-7, which show as
  // Grenade Launcher and Random.
  const Case cases[] = {
      {"armour: extra 1 is Big, explosion 7 reads None",
       explosive,
       {"1002: combo items=17 selected=\"Armour\"", "1001: combo items=2 selected=\"Big\"",
        "1004: label \"Enter type\"", "1055: radio \"None\" on", "1012: edit text=\"\" hidden"}},
      {"static shows mass and integrity",
       simple(0, 0, 0, (70000u & 0xFFFF) | (9u << 16)),
       {"1012: edit text=\"4464\"", "1014: edit text=\"9\"", "1013: label \"Mass (x100g)\"",
        "1015: label \"Integrity\"", "1001: combo items=0 selected=\"\" hidden"}},
      {"unknown type selects nothing", simple(0, 99, 0), {"1002: combo items=17 selected=\"\""}},
      {"sound object",
       sound,
       {"1002: combo items=3 selected=\"A sound\"", "1004: label \"Volume\"",
        "1003: edit text=\"42\"", "1008: check \"Trigger\" on"}},
      {"generator hides the type",
       simple(3, 0, 0),
       {"1002: combo items=0 selected=\"\" hidden", "1016: label \"Generator settings\"",
        "1008: check \"Starts Inactive\" off"}},
      {"x4 gun rack",
       x4,
       {"1002: combo items=11 selected=\"Gun Rack\"", "1001: combo items=12 selected=\"MP5\"",
        "1015: label \"Health (0-100)\"", "1014: edit text=\"55\"", "1012: edit text=\"300\"",
        "1017: label \"Destruction Type\"", "1018: combo items=8 selected=\"Explode\"",
        "1055: radio \"None\" on hidden"}},
      {"character from a simple record: bits 8-31 subtype, 0-7 name",
       simple(1, 7, (20 << 8) | 0),
       {"1002: combo items=9 selected=\"Marine\"",
        "1001: combo items=18 selected=\"Grenade Launcher\"", "1019: label \"Texturing ID\"",
        "1022: combo items=2 selected=\"Random\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleObjectRecord r = c.record;
    // The script only dumps and cancels, so the record must come back byte for byte.
    const std::string log = run(r, edit_simple_object, "dump\ncancel\n");
    expectLines(log, c.shown);
    EXPECT_TRUE(sameBytes(r, c.record));
  }
}

TEST(ObkObjectDialog, CharacterLayoutsAndTheirValues) {
  struct Case {
    const char* name;
    DskBadGuyRecord record;
    std::string script;
    std::vector<std::string> shown;
    DskBadGuyRecord after;
  };
  // Fields in order: type, extra, name index, flags, value1, value2, name prefix. Kethra: extra 25
  // = 3*8 + 1 shows an Armblade primary and a Staff secondary, and swapping them stores 1*8 + 3 =
  // 11. Husk: value1 10 shows as 50 because the edit is five times the stored byte. Entering 1299
  // gives 1299 / 5 = 259, which caps at 255, and 999 for value2 caps at 255 too.
  const Case cases[] = {
      {"Kethra weapons: primary bits 0-2, secondary bits 3-5",
       {2, 3 * 8 + 1, 0, 0, 0, 0, nullptr},
       "show 1001\nshow 1018\nshow 1004\nshow 1017\nchoose 1001 Staff\nchoose 1018 Armblade\nok\n",
       {"1001: combo items=4 selected=\"Armblade\"", "1018: combo items=4 selected=\"Staff\"",
        "1004: label \"Primary\"", "1017: label \"Secondary\""},
       {2, 1 * 8 + 3, 0, 0, 0, 0, nullptr}},
      {"Husk: active time x5, capped at 255 after / 5",
       {4, 0, 0, 0, 10, 7, nullptr},
       "show 1003\nshow 1020\nshow 1004\ntext 1003 1299\ntext 1020 999\nok\n",
       {"1003: edit text=\"50\"", "1020: edit text=\"7\"", "1004: label \"Active Time 0=default\""},
       {4, 0, 0, 0, 255, 255, nullptr}},
      {"Sentry Gun: ammo capped at 30000 and split",
       {9, 0, 0, 0, 1, 244, nullptr},
       "show 1003\ntext 1003 40000\nok\n",
       {"1003: edit text=\"500\""},
       {9, 0, 0, 0, 117, 48, nullptr}},
      {"changing to Sentry Gun starts at 500 rounds",
       {1, 0, 0, 0, 3, 3, nullptr},
       "choose 1002 Sentry Gun\nshow 1003\nshow 1004\nok\n",
       {"1003: edit text=\"500\"", "1004: label \"Ammo (30000+ =infinite)\""},
       {9, 0, 0, 0, 1, 244, nullptr}},
      {"changing type clears extra data and values",
       {7, 60, 0, 0, 5, 6, nullptr},
       "choose 1002 Clinger\nshow 1001\nok\n",
       {"1001: combo items=1 selected=\"Clinger\""},
       {3, 0, 0, 0, 0, 0, nullptr}},
      {"starts inactive sets bit 31; hidden mode and level bits pass through",
       {1, 0, 0x300 | 5, (1u << 12) | (1u << 21) | (1u << 5), 0, 0, nullptr},
       "check 1008 on\nok\n",
       {},
       {1, 0, 0x300 | 5, (1u << 12) | (1u << 21) | (1u << 5) | OBK_FLAG_START_INACTIVE, 0, 0,
        nullptr}},
      {"a text that is not a number keeps the value",
       {9, 0, 0, 0, 2, 3, nullptr},
       "text 1003 lots\nok\n",
       {},
       {9, 0, 0, 0, 2, 3, nullptr}},
  };
  // Sentry Gun ammo spans value1 (high byte) and value2 (low byte): 1*256 + 244 = 500 on opening.
  // 40000 caps to 30000, stored as 117*256 + 48.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DskBadGuyRecord r = c.record;
    const std::string log = run(r, edit_dsk_bad_guy, c.script);
    expectLines(log, c.shown);
    // A log line beginning with "line " reports a script step that could not be applied, so its
    // absence shows that every step reached the dialog.
    EXPECT_EQ(log.find("line "), std::string::npos) << log;
    EXPECT_TRUE(sameBytes(r, c.after))
        << "type " << r.type << " extra " << r.extra << " name " << r.name_index << " flags "
        << r.flags << " v1 " << r.value1 << " v2 " << r.value2;
  }
}

TEST(ObkObjectDialog, SimpleRecordWordsAfterOk) {
  struct Case {
    const char* name;
    SimpleObjectRecord record;
    std::string script;
    SimpleObjectRecord after;
  };
  // Explosion 7 is shown as None, so OK writes 0 back.
  SimpleObjectRecord explosive = simple(0, 5, 1);
  explosive.explosion = 7;
  SimpleObjectRecord explosiveAfter = explosive;
  explosiveAfter.explosion = 0;
  // All flag bits set and destruction 6: OK must keep every flag and leave destruction untouched,
  // and click 1057 changes only the explosion, to 2.
  SimpleObjectRecord kept = simple(0, 0, 3, 0, 0);
  kept.flags = 0xFFFFFFFFu;
  kept.destruction = 6;
  // A Marine with subtype 20 and name 1; choosing Minigun replaces only bits 8-31, with 70.
  SimpleObjectRecord marine = simple(1, 7, (20 << 8) | 1);
  // A game-1 Target whose subtype combo takes ammo names. The last choice, Plasma (4), is kept,
  // and health 100 with mass 65535 packs as (100 << 16) | 65535.
  SimpleObjectRecord x4 = simple(0, 3, 1, 0, 1);
  // Built with extra 2 and set to 4 in the case below; destruction Electrical is 7.
  SimpleObjectRecord x4After = simple(0, 3, 2, (100u << 16) | 65535u, 1);
  x4After.destruction = 7;
  // Another sound is type 2, and the volume edit writes extra directly, sign included.
  SimpleObjectRecord soundAfter = simple(2, 2, -12);
  soundAfter.flags = OBK_FLAG_TRIGGER;
  // A mass of 40 entered before a type change survives it. A change to Weapon keeps values 12 and
  // takes Minigun's 7 as extra.
  const Case cases[] = {
      {"explosion type 7 is written back as 0", explosive, "ok\n", explosiveAfter},
      {"mass and integrity at their limits", simple(0, 16, 0),
       "text 1012 65535\ntext 1014 65535\nok\n", simple(0, 16, 0, 0xFFFFFFFFu)},
      {"every flag bit kept, word 6 never written", kept, "click 1057\nok\n",
       [&] {
         SimpleObjectRecord a = kept;
         a.explosion = 2;
         return a;
       }()},
      {"type change keeps what the edits show", simple(0, 0, 0, 12),
       "text 1012 40\nchoose 1002 Furniture\nok\n", simple(0, 1, 0, 40)},
      {"type change to a pickup takes its table", simple(0, 0, 0, 12),
       "choose 1002 Weapon\nchoose 1001 Minigun\nok\n", simple(0, 2, 7, 12)},
      {"character rebuilds word 1 from subtype and name", marine, "choose 1001 Minigun\nok\n",
       simple(1, 7, (70 << 8) | 1)},
      {"x4 object: subtype, mass, health 100 and destruction", x4,
       "choose 1001 Speargun\nchoose 1001 Plasma\nchoose 1018 Electrical\ntext 1012 65535\ntext "
       "1014 100\nok\n",
       [&] {
         SimpleObjectRecord a = x4After;
         a.extra = 4;
         return a;
       }()},
      {"sound object: volume and trigger", simple(2, 0, 5),
       "choose 1002 Another sound\ntext 1003 -12\ncheck 1008 on\nok\n", soundAfter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleObjectRecord r = c.record;
    const std::string log = run(r, edit_simple_object, c.script);
    EXPECT_EQ(log.find("line "), std::string::npos) << log;
    EXPECT_TRUE(sameBytes(r, c.after))
        << "type " << r.type << " extra " << r.extra << " flags " << r.flags << " values "
        << r.values << " explosion " << r.explosion << " destruction " << r.destruction;
  }
}

TEST(ObkObjectDialog, RangeMessagesKeepTheDialogOpen) {
  struct Case {
    const char* name;
    SimpleObjectRecord record;
    std::string entries;
    std::string message;
  };
  // Each entry is one past its range or negative. In the last case a mass of -1 in 16 bits would
  // set bits of the integrity half, which holds 5.
  const Case cases[] = {
      {"mass", simple(0, 0, 0), "text 1012 65536\n",
       "message \"Object Edit\" stop \"Mass value too big (>65535)\\n\""},
      {"integrity", simple(0, 9, 0), "text 1014 65536\n",
       "message \"Object Edit\" stop \"Integrity value too big (>65535)\\n\""},
      {"x4 health", simple(0, 0, 0, 0, 2), "text 1014 101\n",
       "message \"Object Edit\" stop \"Health value too big (>100)\\n\""},
      {"negative mass would spill into the integrity half", simple(0, 0, 0, 5u << 16),
       "text 1012 -1\n", "message \"Object Edit\" stop \"Mass value must not be negative\\n\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleObjectRecord r = c.record;
    // A second OK after fixing the entry shows the dialog was still open and usable.
    const std::string log = run(r, edit_simple_object, c.entries + "ok\nshow 1\ncancel\n");
    // The message shows the refusal, and the OK button in the later show shows the dialog stayed
    // open; cancel then leaves the record as it was.
    expectLines(log, {c.message, "1: button \"OK\""});
    EXPECT_EQ(log.find("line "), std::string::npos) << log;
    EXPECT_TRUE(sameBytes(r, c.record));
  }
}

TEST(ObkObjectDialog, TombrelCreatureDistanceAndObjective) {
  struct Case {
    const char* name;
    X4BadGuyRecord record;
    std::string script;
    std::vector<std::string> shown;
    X4BadGuyRecord after;
  };
  // Fields: type, subtype, texture word, a word left 0, distance in thousandths, objective word.
  // 0x1207 shows texturing ID 7 from bits 0-7, and 1234 shows as 1.234. 0x302 shows Objective 2
  // from its low byte, with 0x100 (Female) and 0x200 (Child) set.
  const Case cases[] = {
      {"opening and an untouched OK",
       {4, 0, 0x1207, 0, 1234, 0x302},
       "dump\nok\n",
       {"1002: combo items=10 selected=\"Swordsman\"", "1012: edit text=\"1.234\"",
        "1013: label \"distance\"", "1021: edit text=\"7\"", "1019: label \"Texturing ID\"",
        "1018: combo items=5 selected=\"Objective 2\"", "1017: label \"Objective\"",
        "1063: check \"Female\" on", "1064: check \"Child\" on",
        "1001: combo items=1 selected=\"Default\""},
       {4, 0, 0x1207, 0, 1234, 0x302}},
      {"negative distance keeps the old one; texturing ID bits 0-7 only",
       {1, 0, 0x1200, 0, 5000, 0},
       "text 1012 -3\ntext 1021 300\nchoose 1018 Objective 4\ncheck 1063 on\nok\n",
       {},
       {1, 0, 0x1200 | (300 & 0xFF), 0, 5000, 4 | 0x100}},
      {"distance read as a number; an objective of 6 is stored as 0",
       {2, 0, 0, 0, 0, 6},
       "text 1012 4.35\nchoose 1002 Priest\nok\n",
       {},
       {6, 0, 0, 0, 4350, 0}},
  };
  // Second case: 300 & 0xFF = 44 replaces only the low byte of 0x1200. Objective 4 plus Female
  // gives 4 | 0x100, and the negative distance leaves 5000. Third case: 4.35 becomes 4350, and
  // Priest is type 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    X4BadGuyRecord r = c.record;
    const std::string log = run(r, edit_x4_bad_guy, c.script);
    expectLines(log, c.shown);
    EXPECT_TRUE(sameBytes(r, c.after))
        << "type " << r.type << " sub " << r.subtype << " tex " << r.texture_id << " dist "
        << r.distance << " obj " << r.objective;
  }
}

TEST(ObkObjectDialog, MarineNamesFollowCivilianSubtypes) {
  const fs::path dir = tempDir("names");
  // Two names per file. The marine list has a CRLF ending, and the civilian list holds a name
  // whose last character is a single Latin-1 byte.
  writeFile(dir / "hnpcmarine.txt", "7\tSgt Harlan\n9\tCpl Voss\r\n");
  writeFile(dir / "hnpc_civvie.txt", "12\tDr Imre\n13\tJos\xe9\n");
  // The prefix is joined directly onto the file names, so it carries its own trailing slash.
  const std::string prefix = dir.string() + "/";
  // Name index 9 selects Cpl Voss; two fixed names plus two from the file make 4 items.
  DskBadGuyRecord r{7, 0, 9, 0, 0, 0, prefix.c_str()};
  // Choosing Civ - Pistol 1 (subtype 40) swaps to the civilian list and resets the name to Random
  // (0).
  std::string log =
      run(r, edit_dsk_bad_guy, "show 1022\nchoose 1001 Civ - Pistol 1\nshow 1022\nok\n");
  expectLines(log, {"1022: combo items=4 selected=\"Cpl Voss\"",
                    "1022: combo items=4 selected=\"Random\""});
  EXPECT_EQ(r.extra, 40);
  EXPECT_EQ(r.name_index, 0);

  // Back to a soldier: the marine list again, name reset; the simple record uses the
  // prefix last given to edit_dsk_bad_guy.
  SimpleObjectRecord s = simple(1, 7, (41 << 8) | 12);
  // Lancer (60) is a soldier again, so Sgt Harlan's 7 comes from the marine list: (60 << 8) | 7.
  log = run(s, edit_simple_object, "show 1022\nchoose 1001 Lancer\nchoose 1022 Sgt Harlan\nok\n");
  expectLines(log, {"1022: combo items=4 selected=\"Dr Imre\""});
  EXPECT_EQ(s.extra, (60 << 8) | 7);
  // The script names the Latin-1 entry in UTF-8 and it must still match, giving (41 << 8) | 13.
  log = run(s, edit_simple_object, "choose 1001 Civ - Pistol 2\nchoose 1022 Jos\u00e9\nok\n");
  EXPECT_EQ(log.find("line "), std::string::npos) << log; // a Latin-1 name reads as Latin-1
  EXPECT_EQ(s.extra, (41 << 8) | 13);

  // A missing file offers only the two fixed names.
  const std::string missing = (dir / "nowhere").string() + "/";
  // Name index 1 selects Original, the second fixed entry.
  DskBadGuyRecord m{7, 0, 1, 0, 0, 0, missing.c_str()};
  log = run(m, edit_dsk_bad_guy, "show 1022\ncancel\n");
  expectLines(log, {"1022: combo items=2 selected=\"Original\""});
}

// ----------------------------------------------------------------------------------
// Cancel and Copy/Paste over every kind

TEST(ObkAllDialogs, CancelAndRefusalLeaveEveryByte) {
  // Records filled with a pattern (pointers made valid), each dialog changed and then
  // cancelled, or given a value it refuses.
  const std::string dir = tempDir("cancel").string();
  // Fills every byte with 0x5A so that any field a dialog writes shows up in the comparison.
  auto pattern = [](auto& r) { std::memset(static_cast<void*>(&r), 0x5A, sizeof r); };
  SimpleObjectRecord a;
  pattern(a);
  // Kind, game and type get values the dialogs lay out; the other words keep the pattern.
  a.kind = 0;
  a.game = 0;
  a.type = 0;
  SimpleObjectRecord a1 = a;
  a1.kind = 1;
  DskBadGuyRecord b;
  pattern(b);
  // Pointers are set to null or to a real string, since the dialogs read through them.
  b.name_prefix = nullptr;
  // Type 9 gives the Sentry Gun layout.
  b.type = 9;
  X4BadGuyRecord c;
  pattern(c);
  GeneratorRecord g;
  pattern(g);
  LightFxRecord l;
  pattern(l);
  SoundRecord s;
  pattern(s);
  s.directory = dir.c_str();
  TombrelSoundRecord t;
  pattern(t);
  t.directory = nullptr;
  InanimateRecord i;
  pattern(i);
  PickupRecord p;
  pattern(p);

  // Takes the record by value and keeps a copy, so one pattern record serves several checks.
  auto check = [](auto record, auto fn, const std::string& script) {
    const auto before = record;
    run(record, fn, script);
    EXPECT_TRUE(sameBytes(record, before)) << script;
  };
  // The cancel scripts change a value first. The OK scripts give a mass of 99999, a value of 101,
  // or leave weights of 0x5A5A5A5A, each outside its range.
  check(a, edit_simple_object, "text 1012 12\nclick 1056\ncancel\n");
  check(a, edit_simple_object, "text 1012 99999\nok\n");
  check(a1, edit_simple_object, "check 1008 on\ncancel\n");
  check(b, edit_dsk_bad_guy, "text 1003 7\ncancel\n");
  check(c, edit_x4_bad_guy, "text 1012 1\ncancel\n");
  check(g, edit_generator, "text 1027 3\ncancel\n");
  check(g, edit_generator, "text 1027 3\nok\n"); // weights of 0x5A5A5A5A are out of range
  // A non-null second argument keeps OK enabled.
  check(
      l, [](LightFxRecord* r) { edit_light_fx(r, r); }, "click 1008\ncancel\n");
  check(s, edit_sound, "text 1020 3\ncancel\n");
  check(t, edit_tombrel_sound, "text 1066 3\ncancel\n");
  check(i, edit_tombrel_inanimate, "text 1091 3\ncancel\n");
  check(i, edit_tombrel_inanimate, "text 1091 101\nok\n");
  check(p, edit_tombrel_pickup, "check 1093 off\ncancel\n");
}

TEST(ObkAllDialogs, CopyThenPasteCarriesValues) {
  PickupRecord from{8, 1};
  // copy writes "copied " and the clipboard text to the log; the text runs to the end of that
  // line.
  std::string log = run(from, edit_tombrel_pickup, "copy\ncancel\n");
  const auto at = log.find("copied ");
  ASSERT_NE(at, std::string::npos) << log;
  // 7 is the length of "copied ".
  const std::string text = log.substr(at + 7, log.find('\n', at) - at - 7);
  PickupRecord to{0, 0};
  run(to, edit_tombrel_pickup, "paste\nok\n");
  EXPECT_EQ(to.type, 8);
  EXPECT_EQ(to.starts_inactive, 1);

  // Another kind's text is refused and changes nothing.
  InanimateRecord other{1, 50, {1, 2, 3, 4}};
  const InanimateRecord before = other;
  log = run(other, edit_tombrel_inanimate, "paste " + text + "\nok\n");
  expectLines(log, {"message \"Object Edit\" warning \"The clipboard holds no values for this kind "
                    "of object.\""});
  EXPECT_TRUE(sameBytes(other, before));

  // A sound record keeps its own directory pointer when values are pasted into it.
  const std::string dirA = tempDir("copy-a").string(), dirB = tempDir("copy-b").string();
  SoundRecord sa{};
  sa.directory = dirA.c_str();
  sa.volume = 80;
  sa.inner_range = 12;
  log = run(sa, edit_sound, "copy\ncancel\n");
  const auto sat = log.find("copied ");
  ASSERT_NE(sat, std::string::npos) << log;
  SoundRecord sb{};
  sb.directory = dirB.c_str();
  // Pasting carries the values, but the target keeps its own directory pointer.
  run(sb, edit_sound, "paste " + log.substr(sat + 7, log.find('\n', sat) - sat - 7) + "\nok\n");
  EXPECT_EQ(sb.directory, dirB.c_str());
  EXPECT_FLOAT_EQ(sb.inner_range, 12.0f);
  // The volume comes back as 80 + 0.3937007874015748, as the other saved volumes in these tests
  // do.
  EXPECT_FLOAT_EQ(sb.volume, static_cast<float>(80 + 0.3937007874015748));
}

// ----------------------------------------------------------------------------------
// Generator, light, sound, Tombrel

TEST(ObkGenerator, RatesWeightsFlagsAndRanges) {
  // initial_rate 150 and rate_increase 29 are hundredths, shown as 1.5 and 0.29.
  GeneratorRecord r{};
  r.initial_rate = 150;
  r.rate_increase = 29;
  r.max_npcs = 12;
  r.vorn = 1000;
  // Own max NPCs plus bit 3, which the dump shows as Easy on.
  r.flags = OBK_FLAG_OWN_MAX_NPCS | (1u << 3);
  std::string log = run(r, edit_generator, "dump\nok\n");
  expectLines(log, {"1042: edit text=\"1.5\"", "1043: edit text=\"0.29\"",
                    "1039: edit text=\"1000\"", "1047: check \"Use global generator times\" on",
                    "1052: check \"Use own max npc setting\" on", "1009: check \"Easy\" on",
                    "1042.range: label \"0.0-50.0\""});
  EXPECT_EQ(r.initial_rate, 150);
  EXPECT_EQ(r.rate_increase, 29); // shown 0.29, stored 29 again (not 28)
  // An untouched OK adds OBK_FLAG_EDITED and changes nothing else.
  EXPECT_EQ(r.flags, OBK_FLAG_OWN_MAX_NPCS | (1u << 3) | OBK_FLAG_EDITED);

  // Unticking the global-times box sets OBK_FLAG_OWN_TIMES, and unticking own max NPCs clears its
  // flag. Unticking 1010 sets OBK_FLAG_NOT_MEDIUM. The three boxes ticked on add the mode,
  // start-inactive and MP-start flags, and an initial rate of 50 is stored as 5000.
  log = run(r, edit_generator,
            "check 1047 off\ncheck 1052 off\ncheck 1010 off\ncheck 1045 on\ncheck 1048 on\ncheck "
            "1059 on\n"
            "text 1049 7\ntext 1042 50\nok\n");
  EXPECT_EQ(r.flags, (1u << 3) | OBK_FLAG_EDITED | OBK_FLAG_OWN_TIMES | OBK_FLAG_NOT_MEDIUM |
                         OBK_FLAG_MODE_VORN | OBK_FLAG_START_INACTIVE | OBK_FLAG_MP_START);
  EXPECT_EQ(r.marine_pistol, 7);
  EXPECT_EQ(r.initial_rate, 5000);

  struct Refusal {
    const char* entry;
    const char* message;
  };
  // Integer fields reject non-numbers, and 50.01 is just past the 0-50 range of the rate.
  const Refusal refusals[] = {{"text 1027 1001", "Please enter an integer between 0 and 1000."},
                              {"text 1038 x", "Please enter an integer between 0 and 1000."},
                              {"text 1043 50.01", "Please enter a number between 0 and 50."},
                              {"text 1051 256", "Please enter an integer between 0 and 255."}};
  for (const auto& f : refusals) {
    SCOPED_TRACE(f.entry);
    // Each refusal runs on a copy; show 1 after the warning shows that the dialog is still open.
    const GeneratorRecord before = r;
    GeneratorRecord copy = r;
    log = run(copy, edit_generator, std::string(f.entry) + "\nok\nshow 1\ncancel\n");
    expectLines(
        log, {std::string("message \"Object Edit\" warning \"") + f.message + "\"", "1: button"});
    EXPECT_TRUE(sameBytes(copy, before));
  }
}

TEST(ObkLightFx, TypesTimesAndViewing) {
  // fade_up 0x18000 is 1.5 in 16.16 fixed point and after_up 100 << 16 is 100; fade_down 1 is the
  // smallest step, 1/65536.
  LightFxRecord r{7, 1, 0x00018000u, 1, 100u << 16, 0};
  std::string log = run(
      r, [](LightFxRecord* x) { edit_light_fx(x, x); }, "dump\nok\n");
  expectLines(log, {"1007: radio \"Random Flicker\" on", "1017: radio \"Up\" off",
                    "1018: radio \"Down\" off", "1003: edit text=\"1.5\"",
                    "1004: edit text=\"100\"", "message \"obkedit\" plain \"Radio num = 0\""});
  // An untouched OK stores type 0, the number the message reports.
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.default_state, 1); // no button set: unchanged
  EXPECT_EQ(r.fade_up, 0x00018000u);
  EXPECT_EQ(r.fade_down, 1u); // shown exactly enough to come back
  EXPECT_EQ(r.after_up, 100u << 16);

  // click 1009 makes type 2 and click 1018 picks Down; 2.25 is stored as 2.25 * 65536 = 0x24000 in
  // fade_down.
  log = run(
      r, [](LightFxRecord* x) { edit_light_fx(x, x); },
      "click 1009\nclick 1018\ntext 1005 2.25\nok\n");
  expectLines(log, {"Radio num = 2"});
  EXPECT_EQ(r.type, 2);
  EXPECT_EQ(r.default_state, 1);
  EXPECT_EQ(r.fade_down, 0x00024000u);

  LightFxRecord v = r;
  // A null second argument disables OK, so the script's ok step is refused and the record stays
  // unchanged.
  log = run(
      v, [](LightFxRecord* x) { edit_light_fx(x, nullptr); }, "show 1\nok\n");
  expectLines(log, {"1: button \"OK\" disabled", "line 2: OK is disabled"});
  EXPECT_TRUE(sameBytes(v, r));

  // 100.5 exceeds the 0-100 range, so the message appears and cancel closes the dialog.
  log = run(
      v, [](LightFxRecord* x) { edit_light_fx(x, x); }, "text 1006 100.5\nok\ncancel\n");
  expectLines(log, {"Please enter a number between 0 and 100."});
}

TEST(ObkSound, ListingProjectFlagsAndVolume) {
  const fs::path dir = tempDir("sounds");
  // Two WAVs whose extensions differ in case, a text file, a subfolder, a hidden folder and a
  // four-byte file that is not a WAVE.
  writeFile(dir / "b.WAV", wave(64));
  writeFile(dir / "a.wav", wave(64));
  writeFile(dir / "notes.txt", "x");
  writeFile(dir / "sub" / "c.wav", wave(64));
  writeFile(dir / ".svn" / "d.wav", wave(64));
  writeFile(dir / "broken.wav", "RIFF");
  const std::string d = dir.string();
  // The Network value under this key decides which project textureProject reports; this test
  // writes the second project's path first and the first project's path later.
  platform::RegistryStore store(platform::RegistryStore::defaultPath());
  const char* key = "Software\\Korrind\\Internal\\Tools\\Directories\\Textures";

  // flag_mask 0 shows both flag boxes disabled, and OK leaves flags 3 alone.
  SoundRecord r{};
  std::strcpy(r.file, "sub\\c.wav");
  r.inner_range = 2.5f;
  r.outer_range = 40;
  r.pitch = -3;
  r.volume = 50;
  r.flags = 3;
  r.flag_mask = 0;
  r.directory = d.c_str();
  r.probability = 77;
  ASSERT_EQ(store.setValue(platform::RegRoot::LocalMachine, key, "Network",
                           platform::RegValue::sz("\\\\srv\\Ferrowick")),
            0);
  // The combo holds a.wav, b.WAV, broken.wav and sub\c.wav, 4 items; notes.txt and the .svn folder
  // are left out.
  std::string log = run(r, edit_sound, "dump\nok\n");
  expectLines(log, {"1019: combo items=4 selected=\"sub\\\\c.wav\"", "1020: edit text=\"2.5\"",
                    "1024: edit text=\"50\"", "1025: check \"Playing at Start\" off disabled",
                    "1021: check \"Sound Loops\" off disabled", "1060: edit text=\"0\" hidden"});
  EXPECT_EQ(r.flags, 3u);
  EXPECT_EQ(r.probability, 0); // outside the first project
  // A volume of 50 is stored as 50 + 0.3937007874015748 after OK.
  EXPECT_FLOAT_EQ(r.volume, static_cast<float>(50 + 0.3937007874015748));
  EXPECT_STREQ(r.file, "sub\\c.wav");

  ASSERT_EQ(store.setValue(platform::RegRoot::LocalMachine, key, "Network",
                           platform::RegValue::sz("//Quarrion/tex")),
            0);
  // With the first project the probability edit is shown, and a mask of 3 lets the boxes change
  // flags.
  r.flag_mask = 3;
  r.probability = 77;
  log = run(r, edit_sound,
            "show 1024\nshow 1060\ncheck 1021 on\nchoose 1019 a.wav\ntext 1060 65000\nok\n");
  expectLines(log, {"1024: edit text=\"50\"", "1060: edit text=\"77\""});
  EXPECT_EQ(r.flags, 1u); // loops now; still not playing at start
  EXPECT_EQ(r.probability, 65000);
  EXPECT_STREQ(r.file, "a.wav");
  // The listing: files of a folder in name order, then its subfolders; hidden ones skipped.
  log = run(r, edit_sound,
            "choose 1019 b.WAV\nchoose 1019 sub\\c.wav\nchoose 1019 .svn\\d.wav\n"
            "choose 1019 broken.wav\ncancel\n");
  // A file in a hidden folder is not listed, so choosing it is a script error. Choosing a listed
  // file loads it for the preview, and a bad file logs the reason.
  expectLines(log, {"line 3: no item \".svn\\d.wav\" in control 1019", "preview: loaded c.wav",
                    "broken.wav: not a RIFF WAVE file"});

  // The ranges are 0-2000, -48 to 48, 0-100 and integers 0-65000; each refusal leaves the record
  // as it was.
  const struct {
    const char* entry;
    const char* message;
  } refusals[] = {{"text 1022 2001", "Please enter a number between 0 and 2000."},
                  {"text 1023 -49", "Please enter a number between -48 and 48."},
                  {"text 1024 abc", "Please enter a number between 0 and 100."},
                  {"text 1060 65001", "Please enter an integer between 0 and 65000."}};
  for (const auto& f : refusals) {
    SCOPED_TRACE(f.entry);
    SoundRecord copy = r;
    log = run(copy, edit_sound, std::string(f.entry) + "\nok\ncancel\n");
    expectLines(log, {f.message});
    EXPECT_TRUE(sameBytes(copy, r));
  }
}

TEST(ObkSound, NameNotInTheListingIsKept) {
  // With no directory the combo is empty, yet OK keeps the stored name unchanged.
  SoundRecord r{};
  std::strcpy(r.file, "gone\\x.wav");
  r.directory = nullptr;
  const std::string log = run(r, edit_sound, "show 1019\nok\n");
  expectLines(log, {"1019: combo items=0 selected=\"\""});
  EXPECT_STREQ(r.file, "gone\\x.wav");
}

// The preview reads waves as the game does and says in the log why one does not play.
TEST(ObkSound, PreviewRefusesWavesTheGameCannotRead) {
  const fs::path dir = tempDir("preview");
  // A 16-sample wave: 36 bytes of header and fmt, 8 for the data header and 32 data bytes.
  const std::string good = wave(16);
  // header (12) + fmt (24), then two chunks before the data chunk
  writeFile(dir / "chunks.wav",
            good.substr(0, 36) + "LIST" + le32(0) + "junk" + le32(0) + good.substr(36));
  // Dropping the last byte leaves the data chunk one byte short of its declared 32.
  writeFile(dir / "cut.wav", good.substr(0, good.size() - 1));
  writeFile(dir / "good.wav", good);
  const std::string d = dir.string();
  SoundRecord r{};
  r.directory = d.c_str();
  // A LIST chunk and a junk chunk before the data are more than the one chunk allowed, so
  // chunks.wav is refused.
  const std::string log = run(
      r, edit_sound, "choose 1019 chunks.wav\nchoose 1019 cut.wav\nchoose 1019 good.wav\ncancel\n");
  expectLines(log, {"chunks.wav: no data chunk after the format chunk",
                    "cut.wav: chunk of 32 bytes at offset 36 runs past the end of the file",
                    "preview: loaded good.wav (22050 Hz, 1 ch, 16 bit)", "preview: playing once"});
}

TEST(ObkSound, VolumesNoNumberHoldsAreShownAndRefused) {
  SoundRecord r{};
  // A NaN volume is shown as nan. With inner_range at 3e38, OK is refused with the 0-1000 message
  // and the record stays unchanged.
  r.volume = std::numeric_limits<float>::quiet_NaN();
  r.inner_range = 3e38f;
  const SoundRecord before = r;
  const std::string log = run(r, edit_sound, "show 1024\nok\ncancel\n");
  expectLines(log, {"1024: edit text=\"nan\"", "Please enter a number between 0 and 1000."});
  EXPECT_TRUE(sameBytes(r, before));
}

TEST(ObkTombrelSound, FieldsHelpAndRanges) {
  const fs::path dir = tempDir("tombrel");
  writeFile(dir / "wind.wav", wave(32));
  const std::string d = dir.string();
  TombrelSoundRecord r{};
  r.directory = d.c_str();
  std::strcpy(r.file, "wind.wav");
  r.volume_min = 20;
  // 49.6 is shown rounded to 50 and stored back as 50 plus the same offset as other volumes.
  r.volume_max = 49.6f;
  r.pitch_max = 2;
  r.restart_max = 127;
  r.looped = 1;
  // F1 on a control shows its help text as an information message.
  std::string log =
      run(r, edit_tombrel_sound,
          "dump\nkey 1077 F1\nkey 1066 F1\nclick 1065\ncheck 1081 on\ntext 1075 100\nok\n");
  expectLines(log,
              {"1019: combo items=1 selected=\"wind.wav\"", "1068: edit text=\"20\"",
               "1067: edit text=\"50\"", "1077: check \"Looped\" on",
               "message \"Object Edit\" information \"Causes the sound to loop continuosly.\"",
               "message \"Object Edit\" information \"A range in metres. If the player is closer"});
  EXPECT_EQ(r.flat, 1);
  EXPECT_EQ(r.looped, 1);
  EXPECT_EQ(r.fade_rate, 100);
  EXPECT_FLOAT_EQ(r.volume_max, static_cast<float>(50 + 0.3937007874015748));
  EXPECT_EQ(r.directory, d.c_str());

  // 12.5 is refused because the volume range takes integers only; 128 and 101 are one past their
  // ranges.
  const struct {
    const char* entry;
    const char* message;
  } refusals[] = {{"text 1074 128", "Please enter an integer between 0 and 127."},
                  {"text 1068 12.5", "Please enter an integer between 0 and 100."},
                  {"text 1075 101", "Please enter an integer between 0 and 100."}};
  for (const auto& f : refusals) {
    SCOPED_TRACE(f.entry);
    TombrelSoundRecord copy = r;
    log = run(copy, edit_tombrel_sound, std::string(f.entry) + "\nok\ncancel\n");
    expectLines(log, {f.message});
    EXPECT_TRUE(sameBytes(copy, r));
  }
}

TEST(ObkTombrel, InanimateAndPickup) {
  // Destruction 1, value 40 and four signed pickup slots; 200 wraps to -56 as int8_t, and no
  // pickup entry has that value.
  InanimateRecord r{1, 40, {3, static_cast<std::int8_t>(200), 11, 0}};
  std::string log =
      run(r, edit_tombrel_inanimate, "dump\nchoose 1089 Treasure\ntext 1091 100\nok\n");
  expectLines(log, {"1085: combo items=2 selected=\"Indestructable\"",
                    "1086: combo items=12 selected=\"Ammo - Pistol\"",
                    "1087: combo items=12 selected=\"\"",
                    "1088: combo items=12 selected=\"Torch Fuel\"", "1091: edit text=\"40\""});
  // The -56 slot, which selected nothing, is written back as 0, and the chosen Treasure (8) fills
  // the last slot.
  const InanimateRecord after{1, 100, {3, 0, 11, 8}};
  EXPECT_TRUE(sameBytes(r, after));

  // Type 40 has no table entry, so nothing is selected and OK stores 0.
  PickupRecord p{40, 0};
  log = run(p, edit_tombrel_pickup, "show 1092\nok\n");
  expectLines(log, {"1092: combo items=12 selected=\"\""});
  EXPECT_EQ(p.type, 0);
  log = run(p, edit_tombrel_pickup, "choose 1092 Scarab Nest\ncheck 1093 on\nok\n");
  EXPECT_EQ(p.type, 10);
  EXPECT_EQ(p.starts_inactive, 1);
}

TEST(ObkAnswers, BadScriptsAreRefusedBeforeAnyDialog) {
  const char* scripts[] = {"frobnicate\n", "text abc 1\n", "check 1008 maybe\n", "choose 1002\n"};
  for (const char* s : scripts) {
    SCOPED_TRACE(s);
    EXPECT_EQ(obkedit_set_answers(s), -1);
    EXPECT_NE(std::string(obkedit_answers_log()).find("line 1:"), std::string::npos);
  }
}

} // namespace
