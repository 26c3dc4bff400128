// tables.h: the fixed (label, value) tables the property dialogs fill their combo
// boxes from. A table here is a plain span; the original -1 end marker is implied.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace obkedit {

struct ValueEntry {
  const char* label;
  std::int32_t value;
};
using ValueTable = std::span<const ValueEntry>;

// The label of the first entry holding value, or null when the table has none.
const char* labelForValue(ValueTable table, std::int32_t value);

extern const ValueTable kDskObjectTypes; // kind 0, game 0
extern const ValueTable kX4ObjectTypes;  // kind 0, other games
extern const ValueTable kWeapons;        // DSK weapon pickups
extern const ValueTable kX4Weapons;      // x4 gun racks
extern const ValueTable kAmmo;
extern const ValueTable kMedikits;
extern const ValueTable kArmour;
extern const ValueTable kKeys;
extern const ValueTable kDestructionTypes;
extern const ValueTable kSoundObjectTypes;
extern const ValueTable kDskCharacterTypes;
extern const ValueTable kKethraWeapons;
extern const ValueTable kRandomOnly; // the name combo's default list
extern const ValueTable kTombrelCreatureTypes;
extern const ValueTable kObjectives;
extern const ValueTable kTombrelPickups;
extern const ValueTable kTombrelDestruction;

// Subtypes of a DSK character type (1-9); empty for any other type.
ValueTable dskCharacterSubtypes(std::int32_t type);
// Subtypes of a Tombrel creature type (1-10); empty for any other type.
ValueTable tombrelCreatureSubtypes(std::int32_t type);
// True for the Marine subtypes that are civilians (their names come from another list).
bool isCivilianSubtype(std::int32_t subtype);

// DSK object and character types the layouts refer to.
enum DskObjectType : std::int32_t {
  kStatic = 0,
  kFurniture = 1,
  kWeapon = 2,
  kAmmoType = 3,
  kMedikit = 4,
  kArmourType = 5,
  kKey = 6,
  kVideoScreen = 9,
  kSpecialPickup = 13,
  kPlacedLight = 16
};
enum DskCharacterType : std::int32_t { kKethra = 2, kHusk = 4, kMarine = 7, kSentryGun = 9 };

} // namespace obkedit
