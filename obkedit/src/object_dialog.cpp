// object_dialog.cpp: "Edit object properties".
//
//   1. records <-> ObjectState
//   2. the dialog: controls, opening, layouts per kind and type, type and subtype
//      changes, OK
//   3. the NPC name lists (read once per file and kept)
#include "object_dialog.h"

#include "core.h"
#include "dialog_base.h"
#include "tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace obkedit {

// ---------------------------------------------------------------------------------
// 1. Records

namespace {

// Keeps an explosion word within 0..3, the indices of the four explosion radio buttons; any other
// value, such as 7 or -1, becomes 0, so fill() can index m_radios with the result.
std::int32_t explosionOf(std::int32_t word) {
  return word >= 0 && word <= 3 ? word : 0;
}

// Saturates a 64-bit value into the int32 range, e.g. 5000000000 becomes 2147483647 and
// -5000000000 becomes INT32_MIN.
std::int32_t clampInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// Kind 1 packs two values into extra: the name index in the low byte and the subtype above it,
// e.g. extra 0x0305 gives nameIndex 5 and extra 3. For other kinds extra is copied whole and
// nameIndex keeps its default.
ObjectState loadState(const SimpleObjectRecord& r) {
  ObjectState s;
  s.kind = r.kind;
  s.type = r.type;
  s.extra = r.extra;
  if (s.kind == 1) {
    s.nameIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.extra) & 0xFF);
    // The shift is done on the unsigned value, so the top byte is zero-filled rather than
    // sign-extended.
    s.extra = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.extra) >> 8);
  }
  s.flags = r.flags;
  // values holds two 16-bit fields: value1 in the low half and value2 in the high half, e.g.
  // 0x00640032 gives value1 50 and value2 100.
  s.value1 = static_cast<std::int32_t>(r.values & 0xFFFF);
  s.value2 = static_cast<std::int32_t>(r.values >> 16);
  s.explosion = explosionOf(r.explosion);
  s.game = r.game;
  s.destruction = r.destruction;
  return s;
}

// Always a character (kind 1). Only the low byte of name_index is used; storeState writes back
// just that byte and leaves the upper bits of the record's word as they were.
ObjectState loadState(const DskBadGuyRecord& r) {
  ObjectState s;
  s.kind = 1;
  s.type = r.type;
  s.extra = r.extra;
  s.nameIndex = r.name_index & 0xFF;
  s.flags = r.flags;
  s.value1 = r.value1;
  s.value2 = r.value2;
  return s;
}

// Always kind 4. The record's subtype travels in extra and the low byte of texture_id in
// nameIndex; distance and objective have their own fields.
ObjectState loadState(const X4BadGuyRecord& r) {
  ObjectState s;
  s.kind = 4;
  s.type = r.type;
  s.extra = r.subtype;
  s.nameIndex = r.texture_id & 0xFF;
  s.flags = r.flags;
  s.distance = r.distance;
  s.objective = r.objective;
  return s;
}

// kind and game are never written back, so the record keeps the kind it had. For kind 1 extra is
// repacked, e.g. extra 3 and nameIndex 5 give 0x0305.
void storeState(const ObjectState& s, SimpleObjectRecord& r) {
  r.type = s.type;
  if (s.kind == 1)
    r.extra = static_cast<std::int32_t>((static_cast<std::uint32_t>(s.extra) << 8) |
                                        (static_cast<std::uint32_t>(s.nameIndex) & 0xFF));
  else
    r.extra = s.extra;
  r.flags = s.flags;
  // Each value is masked to 16 bits before packing, so anything above 65535 would lose its high
  // bits; readObjectValues refuses such values before they reach this point.
  r.values = (static_cast<std::uint32_t>(s.value2) & 0xFFFF) << 16 |
             (static_cast<std::uint32_t>(s.value1) & 0xFFFF);
  r.explosion = s.explosion;
  r.destruction = s.destruction;
}

void storeState(const ObjectState& s, DskBadGuyRecord& r) {
  r.type = s.type;
  r.extra = s.extra;
  // Replaces only the low byte of the record's word; the upper 24 bits are kept.
  r.name_index = static_cast<std::int32_t>((static_cast<std::uint32_t>(r.name_index) & ~0xFFu) |
                                           (static_cast<std::uint32_t>(s.nameIndex) & 0xFF));
  r.flags = s.flags;
  r.value1 = s.value1;
  r.value2 = s.value2;
}

void storeState(const ObjectState& s, X4BadGuyRecord& r) {
  r.type = s.type;
  r.subtype = s.extra;
  // As with name_index: only the low byte of texture_id changes.
  r.texture_id = static_cast<std::int32_t>((static_cast<std::uint32_t>(r.texture_id) & ~0xFFu) |
                                           (static_cast<std::uint32_t>(s.nameIndex) & 0xFF));
  r.flags = s.flags;
  r.distance = s.distance;
  r.objective = s.objective;
}

// ---------------------------------------------------------------------------------
// 3. Name lists

namespace {

// Caches one list per full path (prefix plus file name) for the life of the library. A failed read
// is cached as well, so its problem is printed and logged only once. References stay valid because
// std::map nodes do not move when other entries are added.
const NameList& nameList(const std::string& prefix, bool civilian) {
  static std::map<std::string, NameList> lists; // one read per file per loaded library
  const std::string path = prefix + (civilian ? kCivilianNameFile : kMarineNameFile);
  auto it = lists.find(path);
  if (it == lists.end()) {
    it = lists.emplace(path, readNameList(path)).first;
    if (!it->second.problem.empty()) {
      std::fprintf(stderr, "obkedit: %s\n", it->second.problem.c_str());
      logLine("names: " + it->second.problem);
    }
  }
  return it->second;
}

// A name as text: UTF-8 when the bytes are UTF-8, otherwise Latin-1 (lists written
// on the original platform are in its 8-bit code page).
QString nameText(const std::string& bytes) {
  const QString utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // A replacement character counts as a decoding failure only when the bytes do not already hold
  // its UTF-8 encoding. A lone byte above 0x7F makes the bytes fall back to Latin-1, but any
  // literal EF BF BD sequence keeps the whole name as UTF-8.
  const bool replaced =
      utf8.contains(QChar::ReplacementCharacter) && bytes.find("\xEF\xBF\xBD") == std::string::npos;
  return replaced ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())) : utf8;
}

// Each item stores the entry's value as its data, so selectValue and selectedValue work on names
// as they do on table combos.
void fillNames(QComboBox* box, const NameList& names) {
  box->clear();
  for (const auto& e : names.entries) box->addItem(nameText(e.label), QVariant(e.value));
}

// ---------------------------------------------------------------------------------
// 2. The dialog

constexpr std::uint32_t kFlagStartInactive = OBK_FLAG_START_INACTIVE;
// Each array is indexed together with its identifier array: kFlagBits[i] belongs to checkbox
// kModeIds[i], and kLevelBits[i] to kLevelIds[i]. A level bit is inverted: checked means the bit
// is clear.
constexpr std::uint32_t kFlagTrigger = OBK_FLAG_TRIGGER;
constexpr std::uint32_t kFlagBits[] = {1u << 11, 1u << 12, 1u << 13};
constexpr int kModeIds[] = {1005, 1006, 1007};
constexpr std::uint32_t kLevelBits[] = {1u << 20, 1u << 21, 1u << 22};
constexpr int kLevelIds[] = {1009, 1010, 1011};
// The index into this array is the explosion word, 0..3.
constexpr int kExplosionIds[] = {1055, 1056, 1057, 1062};

// DSK object types that show Mass and Integrity edits; other DSK types may show a pickup combo
// instead.
bool hasMassAndIntegrity(std::int32_t type) {
  return type == kStatic || type == kFurniture || type == kVideoScreen || type == kSpecialPickup ||
         type == kPlacedLight;
}

// An empty table means the type has no subtype combo.
ValueTable dskPickupTable(std::int32_t type) {
  switch (type) {
  case kWeapon:
    return kWeapons;
  case kAmmoType:
    return kAmmo;
  case kMedikit:
    return kMedikits;
  case kArmourType:
    return kArmour;
  case kKey:
    return kKeys;
  default:
    return {};
  }
}

// X4 types are matched by raw numbers here, not by the DSK type constants.
ValueTable x4PickupTable(std::int32_t type) {
  switch (type) {
  case 2:
    return kX4Weapons;
  case 3:
    return kAmmo;
  case 4:
    return kMedikits;
  case 5:
    return kArmour;
  case 6:
    return kKeys;
  default:
    return {};
  }
}

// Edits a working copy m_s. fill() pushes m_s into the controls, the combo handlers update m_s as
// soon as the user chooses, and collect() reads the controls back. The caller sees m_s only after
// run() is accepted.
class ObjectPropertiesDialog final : public RecordDialog {
public:
  ObjectPropertiesDialog(const ObjectState& s, std::string prefix)
      : RecordDialog(QStringLiteral("Edit object properties"), "object"), m_s(s),
        m_prefix(std::move(prefix)) {
    // build() must come first because fill() writes to the controls it creates.
    build();
    fill();
  }
  const ObjectState& state() const { return m_s; }

  void fill() override;
  bool collect() override;
  std::vector<std::uint8_t> recordBytes() const override {
    std::vector<std::uint8_t> b(sizeof m_s);
    std::memcpy(b.data(), &m_s, sizeof m_s);
    return b;
  }
  bool setRecordBytes(const std::vector<std::uint8_t>& b) override {
    ObjectState pasted;
    if (b.size() != sizeof pasted) return false;
    std::memcpy(&pasted, b.data(), sizeof pasted);
    // A paste is refused unless kind and game both match, because the layout and field meanings
    // depend on them.
    if (pasted.kind != m_s.kind || pasted.game != m_s.game) return false;
    m_s = pasted;
    return true;
  }

private:
  void build();
  void hideOptional();
  // Shows and enables a control together, along with its "id.range" label if one exists. Hidden
  // controls are also disabled, and collect() tests visibility in places.
  void reveal(QWidget* w, bool on = true) {
    w->setVisible(on);
    w->setEnabled(on);
    if (auto* r = findChild<QLabel*>(w->objectName() + ".range")) r->setVisible(on);
  }
  void layoutKind();
  void layoutDskObject();
  void layoutX4Object();
  void layoutCharacter();
  void fillValueEdits();
  void setRange(QWidget* w, const QString& text) {
    if (auto* r = findChild<QLabel*>(w->objectName() + ".range")) r->setText(text);
  }
  void onTypeChosen(int index);
  void onSubtypeChosen(int index);
  bool readObjectValues(bool x4);
  // Yields nullopt when the text does not start with an integer; callers then leave the value
  // unchanged.
  static std::optional<std::int64_t> editNumber(QLineEdit* e) {
    return leadingInteger(e->text().toStdString());
  }

  ObjectState m_s;
  std::string m_prefix;
  // Set when a DSK or X4 object type changes, so fillValueEdits keeps the text already typed
  // instead of showing stored values.
  bool m_typeChanged = false;
  // The control fields are named after the numeric identifiers that control() and the scripts use.
  QLabel *m_l1016, *m_l1004, *m_l1017, *m_l1019, *m_l1013, *m_l1015;
  QComboBox *m_c1002, *m_c1001, *m_c1018, *m_c1022;
  QLineEdit *m_e1003, *m_e1020, *m_e1021, *m_e1012, *m_e1014;
  QCheckBox *m_b1008, *m_female, *m_child;
  QCheckBox* m_modes[3];
  QCheckBox* m_levels[3];
  QGroupBox* m_explosion;
  QRadioButton* m_radios[4];
};

void ObjectPropertiesDialog::build() {
  auto* grid = new QGridLayout;
  m_l1016 = label(1016, QStringLiteral("Type of Object"));
  m_c1002 = combo(1002);
  grid->addWidget(m_l1016, 0, 0);
  grid->addWidget(m_c1002, 0, 1, 1, 2);
  // When b is given, a and b share the same grid cell and each layout reveals only one of them.
  // The range label is named after b when present, otherwise after a; row 1, for example, gets
  // "1003.range".
  auto row = [&](int r, QLabel* l, QWidget* a, QWidget* b) {
    grid->addWidget(l, r, 0);
    grid->addWidget(a, r, 1);
    if (b) grid->addWidget(b, r, 1);
    grid->addWidget(rangeLabel(b ? b->objectName().toInt() : a->objectName().toInt(), {}), r, 2);
  };
  m_l1004 = label(1004, QStringLiteral("Extra data"));
  m_c1001 = combo(1001);
  m_e1003 = edit(1003);
  row(1, m_l1004, m_c1001, m_e1003);
  m_l1017 = label(1017, QStringLiteral("Extra data"));
  m_c1018 = combo(1018);
  m_e1020 = edit(1020);
  row(2, m_l1017, m_c1018, m_e1020);
  m_l1019 = label(1019, QStringLiteral("Extra data"));
  m_c1022 = combo(1022);
  m_e1021 = edit(1021);
  row(3, m_l1019, m_c1022, m_e1021);
  m_l1013 = label(1013, QStringLiteral("Mass (x100g)"));
  m_e1012 = edit(1012);
  row(4, m_l1013, m_e1012, nullptr);
  m_l1015 = label(1015, QStringLiteral("Integrity"));
  m_e1014 = edit(1014);
  row(5, m_l1015, m_e1014, nullptr);

  auto* checks = new QHBoxLayout;
  // Its text is set per kind in fill().
  m_b1008 = check(1008, QString());
  m_female = check(1063, QStringLiteral("Female"));
  m_child = check(1064, QStringLiteral("Child"));
  checks->addWidget(m_b1008);
  checks->addWidget(m_female);
  checks->addWidget(m_child);
  const char* modes[] = {"Marine", "Vorn", "Kethra"};
  const char* levels[] = {"Easy", "Medium", "Hard"};
  for (int i = 0; i < 3; ++i) {
    m_modes[i] = check(kModeIds[i], QString::fromLatin1(modes[i]));
    m_levels[i] = check(kLevelIds[i], QString::fromLatin1(levels[i]));
    checks->addWidget(m_modes[i]);
    checks->addWidget(m_levels[i]);
  }
  checks->addStretch(1);
  grid->addLayout(checks, 6, 0, 1, 3);

  m_explosion = new QGroupBox(QStringLiteral("Explosion"), this);
  m_explosion->setObjectName("explosion");
  auto* radios = new QHBoxLayout(m_explosion);
  const char* names[] = {"None", "Small", "Big", "Molotov"};
  for (int i = 0; i < 4; ++i) {
    m_radios[i] = radio(kExplosionIds[i], QString::fromLatin1(names[i]));
    radios->addWidget(m_radios[i]);
  }
  grid->addWidget(m_explosion, 7, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  finish(grid);

  // activated is emitted only for a user's choice, not for selectValue, so fill() and the layouts
  // do not re-enter these handlers.
  connect(m_c1002, &QComboBox::activated, this, &ObjectPropertiesDialog::onTypeChosen);
  connect(m_c1001, &QComboBox::activated, this, &ObjectPropertiesDialog::onSubtypeChosen);
}

// The type label and combo, the mode and level checks, the kind checkbox and the explosion group
// are not touched here; fill() manages them itself.
void ObjectPropertiesDialog::hideOptional() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_l1004, m_c1001, m_e1003, m_l1017, m_c1018,
                                                    m_e1020, m_l1019, m_c1022, m_e1021, m_l1013,
                                                    m_e1012, m_l1015, m_e1014, m_female, m_child})
    reveal(w, false);
}

// Starts every layout from a fully hidden state. The mode and level checks stay hidden but take
// their state from the flags, so collect() writes the same bits back. For example, flags with bit
// 20 set leave Easy unchecked.
void ObjectPropertiesDialog::fill() {
  m_typeChanged = false;
  hideOptional();
  for (int i = 0; i < 3; ++i) {
    reveal(m_modes[i], false); // part of the template; their bits pass through
    reveal(m_levels[i], false);
    m_modes[i]->setChecked(m_s.flags & kFlagBits[i]);
    m_levels[i]->setChecked(!(m_s.flags & kLevelBits[i]));
  }
  reveal(m_b1008, false);
  // The explosion group is shown only for DSK objects (kind 0, game 0). Its radio is still set for
  // every kind, and collect() reads it for every kind.
  reveal(m_explosion, m_s.kind == 0 && m_s.game == 0);
  m_radios[explosionOf(m_s.explosion)]->setChecked(true);
  reveal(m_l1016);
  reveal(m_c1002);
  m_l1016->setText(QStringLiteral("Type of Object"));

  switch (m_s.kind) {
  case 1:
    fillCombo(m_c1002, kDskCharacterTypes);
    selectValue(m_c1002, m_s.type);
    m_b1008->setText(QStringLiteral("Starts Inactive"));
    m_b1008->setChecked(m_s.flags & kFlagStartInactive);
    reveal(m_b1008);
    break;
  case 2:
    fillCombo(m_c1002, kSoundObjectTypes);
    selectValue(m_c1002, m_s.type);
    m_b1008->setText(QStringLiteral("Trigger"));
    m_b1008->setChecked(m_s.flags & kFlagTrigger);
    reveal(m_b1008);
    break;
  case 3:
    reveal(m_c1002, false);
    m_l1016->setText(QStringLiteral("Generator settings"));
    m_b1008->setText(QStringLiteral("Starts Inactive"));
    m_b1008->setChecked(m_s.flags & kFlagStartInactive);
    reveal(m_b1008);
    break;
  case 4:
    fillCombo(m_c1002, kTombrelCreatureTypes);
    selectValue(m_c1002, m_s.type);
    // Bits 8 and 9 of objective hold Female and Child.
    m_female->setChecked(m_s.objective & (1u << 8));
    m_child->setChecked(m_s.objective & (1u << 9));
    break;
  default:
    fillCombo(m_c1002, m_s.game == 0 ? kDskObjectTypes : kX4ObjectTypes);
    selectValue(m_c1002, m_s.type);
    break;
  }
  layoutKind();
}

// Reveals the controls for the current kind and type. It is called from fill() and again after
// hideOptional() when the type changes.
void ObjectPropertiesDialog::layoutKind() {
  switch (m_s.kind) {
  case 1:
    layoutCharacter();
    break;
  case 2:
    reveal(m_l1004);
    m_l1004->setText(QStringLiteral("Volume"));
    reveal(m_e1003);
    m_e1003->setText(QString::number(m_s.extra));
    setRange(m_e1003, {});
    break;
  case 3:
    break;
  case 4: {
    reveal(m_l1019);
    m_l1019->setText(QStringLiteral("Texturing ID"));
    reveal(m_e1021);
    m_e1021->setText(QString::number(m_s.nameIndex));
    setRange(m_e1021, QStringLiteral("0-255"));
    reveal(m_l1004);
    m_l1004->setText(QStringLiteral("Subtype"));
    fillCombo(m_c1001, tombrelCreatureSubtypes(m_s.type));
    selectValue(m_c1001, m_s.extra);
    reveal(m_c1001);
    reveal(m_l1017);
    m_l1017->setText(QStringLiteral("Objective"));
    fillCombo(m_c1018, kObjectives);
    selectValue(m_c1018, static_cast<std::int32_t>(m_s.objective & 7));
    reveal(m_c1018);
    reveal(m_l1013);
    m_l1013->setText(QStringLiteral("distance"));
    reveal(m_e1012);
    // Distance is stored as thousandths, e.g. 2500 shows as "2.500".
    m_e1012->setText(QString::asprintf("%.3f", m_s.distance / 1000.0));
    setRange(m_e1012, QStringLiteral("0 or more (negative: unchanged)"));
    reveal(m_female);
    reveal(m_child);
    break;
  }
  default:
    if (m_s.game == 0)
      layoutDskObject();
    else
      layoutX4Object();
    break;
  }
}

void ObjectPropertiesDialog::fillValueEdits() {
  // After a type change the stored values are unchanged; only the shown text is kept.
  if (m_typeChanged) return; // the edits keep what they show
  m_e1012->setText(QString::number(m_s.value1));
  m_e1014->setText(QString::number(m_s.value2));
}

void ObjectPropertiesDialog::layoutDskObject() {
  m_l1004->setText(QStringLiteral("Enter type"));
  m_l1013->setText(QStringLiteral("Mass (x100g)"));
  m_l1015->setText(QStringLiteral("Integrity"));
  // Mass/integrity types get the two edits, pickup types get the subtype combo, and any other DSK
  // type shows nothing extra.
  if (hasMassAndIntegrity(m_s.type)) {
    for (QWidget* w : {static_cast<QWidget*>(m_l1013), static_cast<QWidget*>(m_e1012),
                       static_cast<QWidget*>(m_l1015), static_cast<QWidget*>(m_e1014)})
      reveal(w);
    setRange(m_e1012, QStringLiteral("0-65535"));
    setRange(m_e1014, QStringLiteral("0-65535"));
    fillValueEdits();
  } else if (const ValueTable t = dskPickupTable(m_s.type); !t.empty()) {
    reveal(m_l1004);
    fillCombo(m_c1001, t);
    selectValue(m_c1001, m_s.extra);
    reveal(m_c1001);
  }
}

void ObjectPropertiesDialog::layoutX4Object() {
  m_l1004->setText(QStringLiteral("Enter type"));
  // Only pickup types show the subtype combo; Mass, Health and Destruction Type are shown for
  // every X4 object.
  if (const ValueTable t = x4PickupTable(m_s.type); !t.empty()) {
    reveal(m_l1004);
    fillCombo(m_c1001, t);
    selectValue(m_c1001, m_s.extra);
    reveal(m_c1001);
  }
  m_l1013->setText(QStringLiteral("Mass (x100g)"));
  m_l1015->setText(QStringLiteral("Health (0-100)"));
  for (QWidget* w : {static_cast<QWidget*>(m_l1013), static_cast<QWidget*>(m_e1012),
                     static_cast<QWidget*>(m_l1015), static_cast<QWidget*>(m_e1014)})
    reveal(w);
  setRange(m_e1012, QStringLiteral("0-65535"));
  setRange(m_e1014, QStringLiteral("0-100"));
  fillValueEdits();
  reveal(m_l1017);
  m_l1017->setText(QStringLiteral("Destruction Type"));
  fillCombo(m_c1018, kDestructionTypes);
  selectValue(m_c1018, m_s.destruction);
  reveal(m_c1018);
}

void ObjectPropertiesDialog::layoutCharacter() {
  // The name combo: "Random" only and disabled, except for Marines.
  reveal(m_l1019);
  m_l1019->setText(QStringLiteral("Texturing ID"));
  reveal(m_c1022);
  // Non-Marines see only the Random entry, disabled; collect() still reads its value into
  // nameIndex.
  fillCombo(m_c1022, kRandomOnly);
  selectValue(m_c1022, m_s.nameIndex);
  m_c1022->setEnabled(false);
  reveal(m_l1004);
  switch (m_s.type) {
  case kKethra:
    m_l1004->setText(QStringLiteral("Primary"));
    m_l1017->setText(QStringLiteral("Secondary"));
    reveal(m_l1017);
    fillCombo(m_c1001, kKethraWeapons);
    fillCombo(m_c1018, kKethraWeapons);
    // Kethra extra packs the primary weapon in bits 0-2 and the secondary in bits 3-5, e.g. 26
    // gives primary 2 and secondary 3.
    selectValue(m_c1001, m_s.extra & 7);
    selectValue(m_c1018, (m_s.extra >> 3) & 7);
    reveal(m_c1001);
    reveal(m_c1018);
    break;
  case kHusk:
    m_l1004->setText(QStringLiteral("Active Time 0=default"));
    m_l1017->setText(QStringLiteral("Module Range - 0=default"));
    reveal(m_l1017);
    // Active time is shown as value1 times 5, e.g. 10 shows as 50; collect() divides by 5.
    m_e1003->setText(QString::number(static_cast<std::int64_t>(m_s.value1) * 5));
    m_e1020->setText(QString::number(m_s.value2));
    setRange(m_e1003, QStringLiteral("0-1275"));
    setRange(m_e1020, QStringLiteral("0-255"));
    reveal(m_e1003);
    reveal(m_e1020);
    break;
  case kSentryGun:
    m_l1004->setText(QStringLiteral("Ammo (30000+ =infinite)"));
    // Ammo is value1*256 + value2, e.g. 1 and 244 give 500.
    m_e1003->setText(QString::number(static_cast<std::int64_t>(m_s.value1) * 256 + m_s.value2));
    setRange(m_e1003, QStringLiteral("0-30000"));
    reveal(m_e1003);
    break;
  default:
    m_l1004->setText(QStringLiteral("Subtype"));
    fillCombo(m_c1001, dskCharacterSubtypes(m_s.type));
    selectValue(m_c1001, m_s.extra);
    reveal(m_c1001);
    if (m_s.type == kMarine) {
      // Civilian subtypes read the civilian list and others the marine list, both under the prefix
      // the caller gave.
      const NameList& names = nameList(m_prefix, isCivilianSubtype(m_s.extra));
      fillNames(m_c1022, names);
      selectValue(m_c1022, m_s.nameIndex);
      m_c1022->setEnabled(true);
    }
    break;
  }
}

// For characters (kind 1), a new type clears extra and both values before the layout is rebuilt; a
// Sentry Gun starts with 1*256+244 = 500. Kind 2 only records the type. Kind 4 refills the subtype
// list and selects subtype 0. DSK and X4 objects mark m_typeChanged and rebuild the layout.
void ObjectPropertiesDialog::onTypeChosen(int index) {
  if (index < 0) return;
  const std::int32_t type = m_c1002->itemData(index).toInt();
  switch (m_s.kind) {
  case 1:
    if (type != m_s.type) {
      m_s.type = type;
      m_s.extra = 0;
      m_s.value1 = 0;
      m_s.value2 = 0;
      if (type == kSentryGun) {
        m_s.value1 = 1; // 500 rounds
        m_s.value2 = 244;
      }
    }
    hideOptional();
    layoutKind();
    break;
  case 2:
    m_s.type = type;
    break;
  case 4:
    if (type != m_s.type) {
      m_s.type = type;
      m_s.extra = 0;
      fillCombo(m_c1001, tombrelCreatureSubtypes(type));
      selectValue(m_c1001, 0);
    }
    break;
  case 3:
    break;
  default:
    if (type != m_s.type) {
      m_typeChanged = true;
      m_s.type = type;
    }
    hideOptional();
    layoutKind();
    break;
  }
}

void ObjectPropertiesDialog::onSubtypeChosen(int index) {
  // Only a Marine's subtype affects anything else, namely which name list applies.
  if (index < 0 || m_s.kind != 1 || m_s.type != kMarine) return;
  const std::int32_t subtype = m_c1001->itemData(index).toInt();
  const bool wasCivilian = isCivilianSubtype(m_s.extra);
  m_s.extra = subtype;
  // Crossing between civilian and non-civilian switches lists; the new list is the one for
  // !wasCivilian. The name index restarts at 0 because indices differ between the lists.
  if (isCivilianSubtype(subtype) != wasCivilian) {
    m_s.nameIndex = 0;
    const NameList& names = nameList(m_prefix, !wasCivilian);
    fillNames(m_c1022, names);
    selectValue(m_c1022, 0);
  }
}

// Mass and the second value of an object; false (message shown) when refused. A text
// that does not start with a number leaves the value as it was.
bool ObjectPropertiesDialog::readObjectValues(bool x4) {
  // Shows the message, focuses the refused edit and returns false, so each check can be written as
  // a single return.
  const auto refuse = [this](QLineEdit* e, const char* text) {
    showMessage(this, QString::fromLatin1(kCaption), QString::fromLatin1(text),
                QMessageBox::Critical);
    e->setFocus();
    return false;
  };
  const auto mass = editNumber(m_e1012);
  if (mass && *mass > 65535) return refuse(m_e1012, "Mass value too big (>65535)\n");
  if (mass && *mass < 0) return refuse(m_e1012, "Mass value must not be negative\n");
  const auto second = editNumber(m_e1014);
  if (x4) {
    if (second && *second > 100) return refuse(m_e1014, "Health value too big (>100)\n");
    if (second && *second < 0) return refuse(m_e1014, "Health value must not be negative\n");
  } else {
    if (second && *second > 65535) return refuse(m_e1014, "Integrity value too big (>65535)\n");
    if (second && *second < 0) return refuse(m_e1014, "Integrity value must not be negative\n");
  }
  // Both values are checked before either is written, so a refused Health leaves Mass unchanged as
  // well.
  if (mass) m_s.value1 = static_cast<std::int32_t>(*mass);
  if (second) m_s.value2 = static_cast<std::int32_t>(*second);
  return true;
}

bool ObjectPropertiesDialog::collect() {
  // On a refusal m_s is restored to this snapshot, so the earlier assignments in the same call are
  // undone.
  ObjectState before = m_s;
  const auto fail = [&] {
    m_s = before;
    return false;
  };
  switch (m_s.kind) {
  case 1: {
    if (const auto v = selectedValue(m_c1022)) m_s.nameIndex = *v;
    if (m_s.type == kKethra) {
      const std::int32_t primary = selectedValue(m_c1001).value_or(0) & 7;
      const std::int32_t secondary = selectedValue(m_c1018).value_or(0) & 7;
      // e.g. primary 2 and secondary 3 give 3*8+2 = 26.
      m_s.extra = secondary * 8 + primary;
    } else if (m_s.type == kHusk) {
      if (const auto t = editNumber(m_e1003))
        m_s.value1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(*t / 5, 0, 255));
      if (const auto r = editNumber(m_e1020))
        m_s.value2 = static_cast<std::int32_t>(std::clamp<std::int64_t>(*r, 0, 255));
    } else if (m_s.type == kSentryGun) {
      if (const auto a = editNumber(m_e1003)) {
        // e.g. 40000 is clamped to 30000, giving value2 30000&255 = 48 and value1 30000>>8 = 117.
        const std::int64_t ammo = std::clamp<std::int64_t>(*a, 0, 30000);
        m_s.value2 = static_cast<std::int32_t>(ammo & 255);
        m_s.value1 = static_cast<std::int32_t>(ammo >> 8);
      }
    } else if (const auto v = selectedValue(m_c1001)) {
      m_s.extra = *v;
    }
    break;
  }
  case 2:
    if (const auto v = editNumber(m_e1003)) m_s.extra = clampInt32(*v);
    break;
  case 3:
    break;
  case 4: {
    // Only the low byte is kept, e.g. 300 becomes 44.
    if (const auto t = editNumber(m_e1021)) m_s.nameIndex = static_cast<std::int32_t>(*t & 0xFF);
    // A negative or non-numeric distance leaves the stored distance unchanged, as its range label
    // says.
    if (const auto d = leadingNumber(m_e1012->text().toStdString()); d && *d >= 0)
      m_s.distance = clampInt32(toFixed(*d, 1000.0));
    if (const auto v = selectedValue(m_c1001)) m_s.extra = *v;
    // Falls back to the current low three bits when nothing is selected, and values above 4 become
    // 0. The result keeps only bits 0-2 and bits 8 and 9; any other bits of objective are cleared.
    std::uint32_t objective = static_cast<std::uint32_t>(m_s.objective & 7);
    if (const auto v = selectedValue(m_c1018)) objective = static_cast<std::uint32_t>(*v);
    if (objective > 4) objective = 0;
    m_s.objective =
        objective | (m_female->isChecked() ? 1u << 8 : 0u) | (m_child->isChecked() ? 1u << 9 : 0u);
    break;
  }
  default:
    if (m_s.game == 0) {
      if (hasMassAndIntegrity(m_s.type)) {
        // isVisible() is true only while the dialog itself is shown, whereas the X4 branch below
        // uses isVisibleTo(this), which considers visibility only up to the dialog.
        if (m_c1001->isVisible())
          if (const auto v = selectedValue(m_c1001)) m_s.extra = *v;
        if (!readObjectValues(false)) return fail();
      } else if (!dskPickupTable(m_s.type).empty()) {
        if (const auto v = selectedValue(m_c1001)) m_s.extra = *v;
      }
    } else {
      if (m_c1001->isVisibleTo(this))
        if (const auto v = selectedValue(m_c1001)) m_s.extra = *v;
      if (!readObjectValues(true)) return fail();
      if (const auto v = selectedValue(m_c1018)) m_s.destruction = *v;
    }
    break;
  }
  // For kinds without the explosion group, the hidden radio set by fill() still holds the loaded
  // value, so it is written back as it was.
  for (int i = 0; i < 4; ++i)
    if (m_radios[i]->isChecked()) m_s.explosion = i;
  // Mode and level bits come from checks seeded in fill(), so they round-trip unchanged. Kind 2
  // rewrites only the Trigger bit, and kinds 1 and 3 only Starts Inactive.
  std::uint32_t flags = m_s.flags;
  for (int i = 0; i < 3; ++i) {
    flags = m_modes[i]->isChecked() ? flags | kFlagBits[i] : flags & ~kFlagBits[i];
    flags = m_levels[i]->isChecked() ? flags & ~kLevelBits[i] : flags | kLevelBits[i];
  }
  if (m_s.kind == 2) flags = m_b1008->isChecked() ? flags | kFlagTrigger : flags & ~kFlagTrigger;
  if (m_s.kind == 1 || m_s.kind == 3)
    flags = m_b1008->isChecked() ? flags | kFlagStartInactive : flags & ~kFlagStartInactive;
  m_s.flags = flags;
  return true;
}

} // namespace

// s changes only when the dialog is accepted; a cancel leaves it as passed.
bool editObjectProperties(ObjectState& s, const std::string& namePrefix) {
  ObjectPropertiesDialog dialog(s, namePrefix);
  if (!dialog.run()) return false;
  s = dialog.state();
  return true;
}

} // namespace obkedit
