/*
 * Holds the fixed label/value arrays behind the property dialogs' combo boxes and exposes each one
 * as a ValueTable span over a constexpr array, so no entries are copied. Lookups go by value,
 * never by position, because values are neither contiguous nor sorted. dskCharacterSubtypes and
 * tombrelCreatureSubtypes pick a subtype table from a character type and return an empty span
 * outside the type's range. isCivilianSubtype tells which Marine subtype values take their names
 * from the civilian list.
 */
#include "tables.h"

#include <array>
#include <cstring>

namespace obkedit {

namespace {

// Value 16 sits between 5 and 6 here, so code must match these entries by value rather than by
// index; 17 entries in all.
constexpr ValueEntry dskObjectTypes[] = {{"Static", 0},
                                         {"Furniture", 1},
                                         {"Weapon", 2},
                                         {"Ammo", 3},
                                         {"Medikit", 4},
                                         {"Armour", 5},
                                         {"Placed light", 16},
                                         {"Key", 6},
                                         {"Boxed Sentry Gun", 7},
                                         {"IR Goggles", 8},
                                         {"Video Screen", 9},
                                         {"Data Tape", 10},
                                         {"Motion Tracker Upgrade", 11},
                                         {"Scent Pod", 12},
                                         {"Special Game Pickup Object", 13},
                                         {"Hit me and I'll destruct base", 14},
                                         {"Kethra field charge", 15}};
// The object types for games other than DSK: 11 entries, values 0-10 without gaps.
constexpr ValueEntry x4ObjectTypes[] = {
    {"Static", 0},          {"Furniture", 1},    {"Gun Rack", 2},    {"Target", 3},
    {"Target Switch", 4},   {"Armour", 5},       {"Ceiling Fan", 6}, {"Security camera", 7},
    {"Laser trip wire", 8}, {"Pressure pad", 9}, {"Window", 10}};
// Values are sparse (1, 4 and 8-21 unused), so a stored weapon outside this set finds no label.
constexpr ValueEntry weapons[] = {{"Burst Rifle", 0}, {"Tracker Gun", 2},      {"Flame Thrower", 3},
                                  {"Lancer", 5},      {"Grenade Launcher", 6}, {"Minigun", 7},
                                  {"Pistol", 22},     {"Hornet", 23}};
// Gun rack contents, values 0-11 in order; the dialog test reads value 4 as MP5.
constexpr ValueEntry x4Weapons[] = {{"BENELLI", 0}, {"CAR", 1},
                                    {"M16", 2},     {"MP5, SHORT", 3},
                                    {"MP5", 4},     {"MP5, SILENCED", 5},
                                    {"BERETTA", 6}, {"BERETTA, SILENCED", 7},
                                    {"HK40", 8},    {"HK40, SILENCED", 9},
                                    {"HK45", 10},   {"HK45, SILENCED", 11}};
// Ammo subtypes, values 0-9 without gaps.
constexpr ValueEntry ammo[] = {
    {"10MM_CULW", 0},  {"Shotgun", 1}, {"Tracker Gun", 2}, {"Flame Thrower", 3}, {"Plasma", 4},
    {"Lancer_tow", 5}, {"Grenade", 6}, {"Minigun", 7},     {"Burst Grenade", 8}, {"Speargun", 9}};
constexpr ValueEntry medikits[] = {{"Stimpack", 0}, {"Medkit", 1}, {"Booster", 2}};
constexpr ValueEntry armour[] = {{"Small", 0}, {"Big", 1}};
// Key values run 0-20 and then jump to 30 and 31, so 21-29 have no label and labelForValue returns
// null for them (the core test checks 25).
constexpr ValueEntry keys[] = {{"Data log", 0},
                               {"Pass 1", 1},
                               {"Pass 2", 2},
                               {"Pass 3", 3},
                               {"Pass 4", 4},
                               {"Pass 5", 5},
                               {"Pass 6", 6},
                               {"Pass 7", 7},
                               {"Pass 8", 8},
                               {"Pass 9", 9},
                               {"Pass 10", 10},
                               {"Pass 11", 11},
                               {"Pass 12", 12},
                               {"Pass 13", 13},
                               {"Pass 14", 14},
                               {"Pass 15", 15},
                               {"Pass 16", 16},
                               {"Pass 17", 17},
                               {"Pass 18", 18},
                               {"Pass 19", 19},
                               {"Pass 20", 20},
                               {"Pass 30 (Special)", 30},
                               {"Pass 31 (Never used)", 31}};
// Destruction types 0-7; the dialog test reads 3 back as Explode and writes Electrical as 7.
constexpr ValueEntry destructionTypes[] = {
    {"Default", 0},     {"Indestructable", 1}, {"Smoke", 2},        {"Explode", 3},
    {"Glass Frags", 4}, {"Wood Frags", 5},     {"Bigger Glass", 6}, {"Electrical", 7}};
constexpr ValueEntry soundObjectTypes[] = {{"No sound", 0}, {"A sound", 1}, {"Another sound", 2}};
// Character type values 1-9; each value indexes the subtype array in dskCharacterSubtypes, so a
// type added here needs its own subtype table there.
constexpr ValueEntry dskCharacterTypes[] = {
    {"Vorn", 1}, {"Marine", 7},      {"Kethra", 2},     {"Clinger", 3},   {"Vorn Queen", 6},
    {"Husk", 4}, {"Kethra-Vorn", 5}, {"Vornwarden", 8}, {"Sentry Gun", 9}};
// Types with only one subtype get a one-entry table at value 0.
constexpr ValueEntry sub1[] = {{"Vorn", 0}};
constexpr ValueEntry sub2[] = {{"kethra", 0}};
constexpr ValueEntry sub3[] = {{"Clinger", 0}};
constexpr ValueEntry sub4[] = {{"Husk", 0}};
constexpr ValueEntry sub5[] = {{"Kethra-Vorn", 0}};
constexpr ValueEntry sub6[] = {{"Vorn Queen", 0}};
// The Marine subtypes (type 7), 18 entries. Soldier weapons use multiples of 10, and the civilian
// values 30-32, 40-41, 80, 90-91, 100 and 110 sit among them. isCivilianSubtype lists these values
// and 120, and the dialogs use it to choose the name list.
constexpr ValueEntry sub7[] = {{"Burst Rifle", 0},        {"Pistol", 5},
                               {"Trackergun", 10},        {"Grenade Launcher", 20},
                               {"Flamethrower", 50},      {"Lancer", 60},
                               {"Minigun", 70},           {"Android", 120},
                               {"Civ - Shotgun 1", 30},   {"Civ - Shotgun 2", 31},
                               {"Civ - Shotgun 3", 32},   {"Civ - Pistol 1", 40},
                               {"Civ - Pistol 2", 41},    {"Civ - Flamer", 100},
                               {"Civ - Molotov", 80},     {"Civ - Unarmed", 110},
                               {"Civ - Scientist 1", 90}, {"Civ - Scientist 2", 91}};
constexpr ValueEntry sub8[] = {{"Vornwarden", 0}};
constexpr ValueEntry sub9[] = {{"Sentry Gun", 0}};
// Kethra weapon codes 0-3; the dialog takes both the primary (bits 0-2 of extra) and the secondary
// (bits 3-5) from this table.
constexpr ValueEntry kethraWeapons[] = {
    {"Pistol", 0}, {"Armblade", 1}, {"Shoulder Caster", 2}, {"Staff", 3}};
// The name combo's fixed first entry, value 0.
constexpr ValueEntry randomOnly[] = {{"Random", 0}};
// Tombrel creature types 1-10, the same range tombrelCreatureSubtypes accepts.
constexpr ValueEntry tombrelCreatureTypes[] = {
    {"Tomb Robber", 1}, {"Slave", 2},  {"Builder", 3}, {"Swordsman", 4},   {"Spearman", 5},
    {"Priest", 6},      {"Spirit", 7}, {"Scarab", 8},  {"Vizier Boss", 9}, {"Scholar", 10}};
// The single subtype that every valid Tombrel creature type gets.
constexpr ValueEntry defaultOnly[] = {{"Default", 0}};
// Objective 0 means none; the dialog test shows a stored 6, outside 0-4, written back as 0.
constexpr ValueEntry objectives[] = {{"Not an objective", 0},
                                     {"Objective 1", 1},
                                     {"Objective 2", 2},
                                     {"Objective 3", 3},
                                     {"Objective 4", 4}};
// Tombrel pickups 0-11; value 0 is None, so an empty slot still shows a label.
constexpr ValueEntry tombrelPickups[] = {{"None", 0},
                                         {"Health", 1},
                                         {"Extra Life", 2},
                                         {"Ammo - Pistol", 3},
                                         {"Ammo - Shotgun", 4},
                                         {"Ammo - Lewis gun", 5},
                                         {"Weapon - Dynamite", 6},
                                         {"Weapon - Amulet", 7},
                                         {"Treasure", 8},
                                         {"Scarab", 9},
                                         {"Scarab Nest", 10},
                                         {"Torch Fuel", 11}};
// Tombrel objects have only two destruction choices.
constexpr ValueEntry tombrelDestruction[] = {{"Default", 0}, {"Indestructable", 1}};

} // namespace

// Each ValueTable spans its whole array, so size() is the entry count the combos show (17 for the
// DSK object types).
const ValueTable kDskObjectTypes{dskObjectTypes};
const ValueTable kX4ObjectTypes{x4ObjectTypes};
const ValueTable kWeapons{weapons};
const ValueTable kX4Weapons{x4Weapons};
const ValueTable kAmmo{ammo};
const ValueTable kMedikits{medikits};
const ValueTable kArmour{armour};
const ValueTable kKeys{keys};
const ValueTable kDestructionTypes{destructionTypes};
const ValueTable kSoundObjectTypes{soundObjectTypes};
const ValueTable kDskCharacterTypes{dskCharacterTypes};
const ValueTable kKethraWeapons{kethraWeapons};
const ValueTable kRandomOnly{randomOnly};
const ValueTable kTombrelCreatureTypes{tombrelCreatureTypes};
const ValueTable kObjectives{objectives};
const ValueTable kTombrelPickups{tombrelPickups};
const ValueTable kTombrelDestruction{tombrelDestruction};

// A linear scan that returns the label of the first matching entry; an empty table or an unknown
// value gives nullptr, which callers must check before they use the string.
const char* labelForValue(ValueTable table, std::int32_t value) {
  for (const auto& e : table)
    if (e.value == value) return e.label;
  return nullptr;
}

ValueTable dskCharacterSubtypes(std::int32_t type) {
  // Built once on first use. Slot i holds the subtypes of type i + 1, following the values in
  // dskCharacterTypes, so slot 6 is the Marine table with 18 entries.
  static const std::array<ValueTable, 9> tables{
      ValueTable{sub1}, ValueTable{sub2}, ValueTable{sub3}, ValueTable{sub4}, ValueTable{sub5},
      ValueTable{sub6}, ValueTable{sub7}, ValueTable{sub8}, ValueTable{sub9}};
  // Values outside 1-9 are rejected before indexing, so type 0 or 10 yields an empty span instead
  // of an out-of-range read.
  if (type < 1 || type > 9) return {};
  return tables[static_cast<std::size_t>(type - 1)];
}

// Every valid Tombrel type shares the one Default entry; types outside 1-10 get an empty span.
ValueTable tombrelCreatureSubtypes(std::int32_t type) {
  if (type < 1 || type > 10) return {};
  return ValueTable{defaultOnly};
}

// Marine subtype values whose names come from the civilian list. Any other value is false, and
// that includes every soldier weapon value. Keep this set in step with the Civ entries of the
// Marine table.
bool isCivilianSubtype(std::int32_t subtype) {
  switch (subtype) {
  case 30:
  case 31:
  case 32:
  case 40:
  case 41:
  case 80:
  case 90:
  case 91:
  case 100:
  case 110:
  case 120:
    return true;
  default:
    return false;
  }
}

} // namespace obkedit
