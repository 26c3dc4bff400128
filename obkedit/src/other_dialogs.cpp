// other_dialogs.cpp: the generator, light, sound and Tombrel dialogs.
//
//   RecordDialogOf<R>  a dialog over a copy of record R (bytes for Copy/Paste)
//   GeneratorDialog, LightFxDialog, SoundDialog, TombrelSoundDialog,
//   InanimateDialog, PickupDialog
#include "other_dialogs.h"

#include "core.h"
#include "dialog_base.h"
#include "sound_preview.h"
#include "tables.h"

#include "platform/paths.h"
#include "platform/reg_key.h"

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
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace obkedit {

// Reads the "Network" value under the textures directory key and maps it to a project number: 1 or
// 2 when the text holds the matching name in any case, else 0. Any failure to open the key or read
// the value also gives 0. The first check wins, so text holding both names gives 1.
int textureProject() {
  using namespace platform;
  CRegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, "Software\\Korrind\\Internal\\Tools\\Directories\\Textures",
                 KEY_ALL_ACCESS) != kRegSuccess)
    return 0;
  char text[261] = {};
  DWORD size = sizeof text;
  if (key.QueryValue(text, "Network", &size) != kRegSuccess) return 0;
  // Forces a terminator in case the value fills the whole buffer, so the std::string below never
  // reads past it.
  text[sizeof text - 1] = '\0';
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("quarrion") != std::string::npos) return 1;
  if (lower.find("ferrowick") != std::string::npos) return 2;
  return 0;
}

namespace {

// A dialog over a copy of record R. Pointer fields (given as offsets) are cleared in
// the bytes Copy gives and kept from the dialog's own record on Paste.
template <class R>
class RecordDialogOf : public RecordDialog {
public:
  // pointerOffsets lists byte offsets of pointer fields in R. Each must leave room for
  // sizeof(void*) bytes inside R, since both byte methods write that many at each offset.
  RecordDialogOf(const QString& title, const char* kind, const R& r,
                 std::vector<std::size_t> pointerOffsets = {})
      : RecordDialog(title, kind), m_r(r), m_pointers(std::move(pointerOffsets)) {}
  const R& record() const { return m_r; }

  // Copy gives the record's raw bytes with every listed pointer zeroed. A pointer from one record
  // is then never carried into another.
  std::vector<std::uint8_t> recordBytes() const override {
    std::vector<std::uint8_t> b(sizeof(R));
    std::memcpy(b.data(), &m_r, sizeof(R));
    for (std::size_t at : m_pointers) std::memset(b.data() + at, 0, sizeof(void*));
    return b;
  }
  // Paste accepts only a buffer of exactly sizeof(R) bytes. The listed pointer ranges are
  // overwritten with this dialog's own values before the copy lands in m_r. So a paste changes the
  // plain fields but keeps this record's pointers.
  bool setRecordBytes(const std::vector<std::uint8_t>& b) override {
    if (b.size() != sizeof(R)) return false;
    std::vector<std::uint8_t> mine(sizeof(R));
    std::memcpy(mine.data(), &m_r, sizeof(R));
    std::vector<std::uint8_t> next = b;
    for (std::size_t at : m_pointers)
      std::memcpy(next.data() + at, mine.data() + at, sizeof(void*));
    std::memcpy(&m_r, next.data(), sizeof(R));
    return true;
  }

protected:
  // The working copy that fill() shows and collect() writes. runOn hands it back to the caller
  // only after OK.
  R m_r;
  std::vector<std::size_t> m_pointers;
};

// strnlen stops at capacity, so a fixed char field that fills its buffer with no terminator is
// still read safely.
QString fromFixedText(const char* text, std::size_t capacity) {
  return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, capacity)));
}

// -------------------------------------------------------------------------------
// Generator

struct WeightField {
  // Control id of the edit. Its label uses id + 10000, as the generator constructor builds it.
  int id;
  const char* label;
  // Member pointer into the record, so one loop over the table both fills and collects every
  // weighting.
  std::int32_t GeneratorRecord::*field;
};

const WeightField kMarineWeights[] = {{1027, "Burst Rifle", &GeneratorRecord::marine_burst_rifle},
                                      {1049, "Pistol", &GeneratorRecord::marine_pistol},
                                      {1028, "Flamer", &GeneratorRecord::marine_flamer},
                                      {1029, "Trackergun", &GeneratorRecord::marine_trackergun},
                                      {1030, "Lancer", &GeneratorRecord::marine_lancer},
                                      {1031, "Grenade", &GeneratorRecord::marine_grenade},
                                      {1032, "Minigun", &GeneratorRecord::marine_minigun}};
const WeightField kCivilianWeights[] = {{1033, "Shotgun", &GeneratorRecord::civ_shotgun},
                                        {1034, "Pistol", &GeneratorRecord::civ_pistol},
                                        {1035, "Flamer", &GeneratorRecord::civ_flamer},
                                        {1036, "Unarmed", &GeneratorRecord::civ_unarmed},
                                        {1038, "Molotov", &GeneratorRecord::civ_molotov}};
const WeightField kVornWeights[] = {{1039, "Vorn", &GeneratorRecord::vorn},
                                    {1040, "KethVorn", &GeneratorRecord::kethvorn},
                                    {1041, "Vornwarden", &GeneratorRecord::vornwarden}};

// Lets fill() and collect() walk all three weighting tables in a single nested loop.
const std::span<const WeightField> kAllWeights[] = {kMarineWeights, kCivilianWeights, kVornWeights};

struct FlagBox {
  int id;
  const char* label;
  std::uint32_t bit;
  // When true, a ticked box means the bit is clear. Example: OBK_FLAG_NOT_EASY set gives (true !=
  // true) = false, so "Easy" is unticked.
  bool setWhenClear;
};
const FlagBox kGeneratorFlags[] = {{1044, "Marine", OBK_FLAG_MODE_MARINE, false},
                                   {1045, "Vorn", OBK_FLAG_MODE_VORN, false},
                                   {1046, "Kethra", OBK_FLAG_MODE_KETHRA, false},
                                   {1009, "Easy", OBK_FLAG_NOT_EASY, true},
                                   {1010, "Medium", OBK_FLAG_NOT_MEDIUM, true},
                                   {1011, "Hard", OBK_FLAG_NOT_HARD, true},
                                   {1059, "Multiplayer start", OBK_FLAG_MP_START, false},
                                   {1048, "Starts inactive", OBK_FLAG_START_INACTIVE, false},
                                   {1047, "Use global generator times", OBK_FLAG_OWN_TIMES, true},
                                   {1052, "Use own max npc setting", OBK_FLAG_OWN_MAX_NPCS, false}};

class GeneratorDialog final : public RecordDialogOf<GeneratorRecord> {
public:
  explicit GeneratorDialog(const GeneratorRecord& r)
      : RecordDialogOf(QStringLiteral("Generator"), "generator", r) {
    // Sets the edited flag on the working copy before any user input. A record accepted with OK
    // therefore always carries it, and so do the bytes Copy gives.
    m_r.flags |= OBK_FLAG_EDITED;
    auto* top = new QVBoxLayout;
    auto* groups = new QHBoxLayout;
    // Builds one group box: a label, an edit and a "0-1000" range hint on each row. A stretch row
    // at the end keeps shorter groups aligned to the top.
    auto group = [&](const char* title, const auto& fields) {
      auto* box = new QGroupBox(QString::fromLatin1(title), this);
      auto* g = new QGridLayout(box);
      int row = 0;
      for (const WeightField& f : fields) {
        g->addWidget(label(f.id + 10000, QString::fromLatin1(f.label)), row, 0);
        g->addWidget(edit(f.id), row, 1);
        g->addWidget(rangeLabel(f.id, QStringLiteral("0-1000")), row++, 2);
      }
      g->setRowStretch(row, 1);
      groups->addWidget(box);
    };
    group("Marine weightings", kMarineWeights);
    group("Civilian weightings", kCivilianWeights);
    group("Vorn weightings", kVornWeights);
    top->addLayout(groups);
    // The rates grid follows the same id convention: label id = edit id + 10000.
    auto* rates = new QGridLayout;
    rates->addWidget(label(11042, QStringLiteral("Initial generation rate per minute")), 0, 0);
    rates->addWidget(edit(1042), 0, 1);
    rates->addWidget(rangeLabel(1042, QStringLiteral("0.0-50.0")), 0, 2);
    rates->addWidget(label(11043, QStringLiteral("Increase in rate per minute")), 1, 0);
    rates->addWidget(edit(1043), 1, 1);
    rates->addWidget(rangeLabel(1043, QStringLiteral("0.0-50.0")), 1, 2);
    rates->addWidget(label(11051, QStringLiteral("Max NPCs")), 2, 0);
    rates->addWidget(edit(1051), 2, 1);
    rates->addWidget(rangeLabel(1051, QStringLiteral("0-255")), 2, 2);
    top->addLayout(rates);
    auto* mp = new QGroupBox(QStringLiteral("Multiplayer settings"), this);
    auto* mpRow = new QHBoxLayout(mp);
    auto* other = new QGridLayout;
    int n = 0;
    // Boxes 1044-1046 go in the multiplayer row. The other seven fill a three-column grid by
    // count: n = 0..6 gives rows 0-2, with the last box alone on row 2.
    for (const FlagBox& f : kGeneratorFlags) {
      QCheckBox* b = check(f.id, QString::fromLatin1(f.label));
      if (f.id >= 1044 && f.id <= 1046)
        mpRow->addWidget(b);
      else
        other->addWidget(b, n / 3, n % 3), ++n;
    }
    top->addWidget(mp);
    top->addLayout(other);
    finish(top);
    fill();
  }

  void fill() override {
    for (const auto fields : kAllWeights)
      for (const WeightField& f : fields)
        qobject_cast<QLineEdit*>(control(f.id))->setText(QString::number(m_r.*f.field));
    // The rates are stored scaled by 100. fill uses showFixed and collect uses toFixed with the
    // same factor, so a value round-trips.
    qobject_cast<QLineEdit*>(control(1042))->setText(showFixed(m_r.initial_rate, 100));
    qobject_cast<QLineEdit*>(control(1043))->setText(showFixed(m_r.rate_increase, 100));
    qobject_cast<QLineEdit*>(control(1051))->setText(QString::number(m_r.max_npcs));
    // Each box is ticked when the bit's state differs from setWhenClear. This inverts the boxes
    // for the "not" flags and for the own-times flag.
    for (const FlagBox& f : kGeneratorFlags)
      qobject_cast<QCheckBox*>(control(f.id))
          ->setChecked(((m_r.flags & f.bit) != 0) != f.setWhenClear);
  }

  // Every field is checked into a copy first. The first bad value returns false with m_r
  // unchanged, so a failed OK never leaves a half-written record. Checks run in screen order,
  // weightings first.
  bool collect() override {
    GeneratorRecord next = m_r;
    for (const auto fields : kAllWeights)
      for (const WeightField& f : fields) {
        const auto v = intField(f.id, 0, 1000);
        if (!v) return false;
        next.*f.field = static_cast<std::int32_t>(*v);
      }
    const auto initial = numberField(1042, 0, 50);
    if (!initial) return false;
    const auto increase = numberField(1043, 0, 50);
    if (!increase) return false;
    const auto maxNpcs = intField(1051, 0, 255);
    if (!maxNpcs) return false;
    next.initial_rate = static_cast<std::int32_t>(toFixed(*initial, 100));
    next.rate_increase = static_cast<std::int32_t>(toFixed(*increase, 100));
    next.max_npcs = static_cast<std::int32_t>(*maxNpcs);
    for (const FlagBox& f : kGeneratorFlags) {
      const bool set = qobject_cast<QCheckBox*>(control(f.id))->isChecked() != f.setWhenClear;
      // Sets or clears only this box's bit. Bits with no box pass through unchanged.
      next.flags = set ? next.flags | f.bit : next.flags & ~f.bit;
    }
    // Commits only once every field has passed.
    m_r = next;
    return true;
  }
};

// -------------------------------------------------------------------------------
// Light FX

class LightFxDialog final : public RecordDialogOf<LightFxRecord> {
public:
  // okEnabled false leaves the OK button disabled, so the dialog can't be accepted.
  LightFxDialog(const LightFxRecord& r, bool okEnabled)
      : RecordDialogOf(QStringLiteral("Light FX"), "light_fx", r) {
    auto* top = new QVBoxLayout;
    auto* types = new QGroupBox(QStringLiteral("Light Types"), this);
    auto* typeRow = new QHBoxLayout(types);
    const char* names[] = {"Random Flicker", "Strobe", "Switch", "Flicky Switch"};
    // Radio ids 1007-1010 map to light types 0-3 in order. fill() and collect() rely on the array
    // index matching the stored type.
    for (int i = 0; i < 4; ++i) {
      m_types[i] = radio(1007 + i, QString::fromLatin1(names[i]));
      typeRow->addWidget(m_types[i]);
    }
    top->addWidget(types);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Fading (sec)"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("After Fading (sec)"), this), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Up"), this), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Down"), this), 2, 0);
    // Rows are Up and Down, columns are fading and after-fading: 1003 fade up, 1004 after up, 1005
    // fade down, 1006 after down.
    const int ids[2][2] = {{1003, 1004}, {1005, 1006}};
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col) {
        grid->addWidget(edit(ids[row][col]), row + 1, 1 + col * 2);
        grid->addWidget(rangeLabel(ids[row][col], QStringLiteral("0.0-100.0")), row + 1,
                        2 + col * 2);
      }
    top->addLayout(grid);
    auto* defaults = new QGroupBox(QStringLiteral("Default"), this);
    auto* defRow = new QHBoxLayout(defaults);
    m_up = radio(1017, QStringLiteral("Up"));
    m_down = radio(1018, QStringLiteral("Down"));
    defRow->addWidget(m_up);
    defRow->addWidget(m_down);
    top->addWidget(defaults);
    finish(top);
    okButton()->setEnabled(okEnabled);
    fill();
  }

  void fill() override {
    // Type words outside 1-3 are shown as type 0 (Random Flicker). collect then stores them back
    // as 0.
    const int type = m_r.type >= 1 && m_r.type <= 3 ? m_r.type : 0;
    m_types[type]->setChecked(true);
    // No default state unless the type uses one and the word says up or down.
    m_up->setAutoExclusive(false);
    m_down->setAutoExclusive(false);
    m_up->setChecked(type != 0 && m_r.default_state == 0);
    m_down->setChecked(type != 0 && m_r.default_state == 1);
    m_up->setAutoExclusive(true);
    m_down->setAutoExclusive(true);
    // Times are fixed point with a scale of 65536. Example: 98304 shows as 1.5 seconds.
    const std::uint32_t times[] = {m_r.fade_up, m_r.after_up, m_r.fade_down, m_r.after_down};
    const int ids[] = {1003, 1004, 1005, 1006};
    for (int i = 0; i < 4; ++i)
      qobject_cast<QLineEdit*>(control(ids[i]))->setText(showFixed(times[i], 65536.0));
  }

  // The type is the index of the ticked radio. If none were ticked it would stay 0.
  bool collect() override {
    int type = 0;
    for (int i = 0; i < 4; ++i)
      if (m_types[i]->isChecked()) type = i;
    showMessage(this, QString::fromLatin1(kLibraryName), QStringLiteral("Radio num = %1").arg(type),
                QMessageBox::NoIcon);
    LightFxRecord next = m_r;
    // This order differs from fill's, but the ids line up pair by pair: fade_up 1003, fade_down
    // 1005, after_up 1004, after_down 1006.
    std::uint32_t* fields[] = {&next.fade_up, &next.fade_down, &next.after_up, &next.after_down};
    const int ids[] = {1003, 1005, 1004, 1006};
    for (int i = 0; i < 4; ++i) {
      const auto v = numberField(ids[i], 0.0, 100.0);
      if (!v) return false;
      *fields[i] = static_cast<std::uint32_t>(toFixed(*v, 65536.0));
    }
    next.type = type;
    // default_state is written only for a type that uses it and only when a button is ticked.
    // Otherwise the old word is kept.
    if (type != 0) {
      if (m_up->isChecked())
        next.default_state = 0;
      else if (m_down->isChecked())
        next.default_state = 1;
    }
    m_r = next;
    return true;
  }

private:
  QRadioButton* m_types[4];
  QRadioButton *m_up, *m_down;
};

// -------------------------------------------------------------------------------
// Sound dialogs

// The combo of WAV files below the directory, with the preview behind it.
struct WavPicker {
  // Must be set before fill(), load() or startPreview() are called.
  QComboBox* box = nullptr;
  // Directory that is listed and played from. Empty when the record has no directory pointer.
  std::string directory;
  // Created by startPreview(), so load() returns false before that call.
  std::unique_ptr<SoundPreview> preview;

  void fill(const std::string& current) {
    box->clear();
    for (const auto& name : listWavFiles(std::filesystem::path(directory)))
      box->addItem(QString::fromStdString(name));
    // MatchFixedString compares without case. A name not in the listing gives index -1, and the
    // combo shows no selection.
    box->setCurrentIndex(box->findText(QString::fromStdString(current), Qt::MatchFixedString));
  }
  // Loads the selected file into the preview; false when there is nothing to play.
  bool load() {
    if (!preview || !preview->available() || box->currentIndex() < 0) return false;
    const std::string stored = box->currentText().toStdString();
    // Looks up the stored name without regard to case. If no file matches, it falls back to the
    // directory joined with the name in host path form.
    const auto found = platform::resolveCaseInsensitive(std::filesystem::path(directory), stored);
    return preview->load(found ? *found
                               : std::filesystem::path(directory) / platform::toHostPath(stored));
  }
  // The name to store: the selection, or current when nothing is selected (a name not
  // found in the directory stays as it was).
  std::string chosen(const std::string& current) const {
    // Returns the current name when nothing is selected, so a missing file keeps its stored name
    // rather than being blanked.
    return box->currentIndex() >= 0 ? box->currentText().toStdString() : current;
  }
  // Starts the preview: choosing a file plays it at once; Play first brings a looping
  // sound to the entered pitch and volume (edits pitchId and volumeId), then plays the
  // selection, looped when loops() says so.
  void startPreview(RecordDialog* owner, QPushButton* play, int pitchId, int volumeId,
                    std::function<bool()> loops) {
    preview = std::make_unique<SoundPreview>();
    // Reads the edit's text as a number. Text that doesn't parse reads as 0.
    const auto entered = [owner](int id) {
      return qobject_cast<QLineEdit*>(owner->control(id))->text().toDouble();
    };
    const auto applyPitchVolume = [this, entered, pitchId, volumeId] {
      preview->setPitchVolume(entered(pitchId), entered(volumeId));
    };
    const auto playNow = [this, applyPitchVolume, loops] {
      applyPitchVolume();
      preview->play(loops());
    };
    // The connections use owner as context, so they go away with the dialog that holds this
    // picker.
    QObject::connect(box, &QComboBox::activated, owner, [this, playNow] {
      if (load()) playNow();
    });
    QObject::connect(play, &QPushButton::clicked, owner, [this, applyPitchVolume, playNow] {
      // A looping preview already playing is retuned first. It takes the new pitch and volume even
      // when nothing is selected and load() fails.
      if (preview->playingLooped()) applyPitchVolume();
      if (load()) playNow();
    });
  }
};

// When the name is unchanged the buffer is left untouched, including any bytes after the
// terminator. Otherwise it is zeroed and at most capacity - 1 bytes are copied, so the result is
// always terminated. capacity must be at least 1.
void storeName(char* dest, std::size_t capacity, const std::string& name, const std::string& old) {
  if (name == old) return; // untouched bytes stay as they were
  std::memset(dest, 0, capacity);
  std::memcpy(dest, name.data(), std::min(name.size(), capacity - 1));
}

// Adds a fixed offset to the entered percentage before storing. Example: 50 is stored as about
// 50.3937, and shownVolume turns that back into 50 (50.89 truncated).
float storedVolume(double entered) {
  return static_cast<float>(entered + 0.3937007874015748);
}
// The volume rounded as the game rounds it (v + 0.5, truncated). A value no whole
// number can hold (not finite, or beyond any volume) is shown as it is, and OK then
// asks for a proper one.
QString shownVolume(float v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e9f) return QString::number(static_cast<double>(v));
  // The 1e9 bound keeps the value within long long before the cast.
  return QString::number(static_cast<long long>(static_cast<double>(v) + 0.5));
}
// Six significant digits. Example: 12.5f shows as "12.5" and 0.1f as "0.1".
QString shownFloat(float v) {
  return QString::number(static_cast<double>(v), 'g', 6);
}

class SoundDialog final : public RecordDialogOf<SoundRecord> {
public:
  // The directory pointer's offset is listed, so Copy zeroes it and Paste keeps this record's own.
  explicit SoundDialog(const SoundRecord& r)
      : RecordDialogOf(QStringLiteral("Sound Edit"), "sound", r,
                       {offsetof(SoundRecord, directory)}) {
    // Read once. It decides whether the probability row is shown, filled and collected.
    m_project = textureProject();
    m_wav.directory = r.directory ? std::string(r.directory) : std::string();
    auto* grid = new QGridLayout;
    grid->addWidget(label(11019, QStringLiteral("Wav file name")), 0, 0);
    m_wav.box = combo(1019);
    grid->addWidget(m_wav.box, 0, 1, 1, 2);
    struct Row {
      int id;
      const char* label;
      const char* range;
    };
    const Row rows[] = {{1020, "Inner Range (m)", "0-1000"},
                        {1022, "Outer Range (m)", "0-2000"},
                        {1023, "Pitch +/- semitones", "-48 to 48"},
                        {1024, "Volume %", "0-100"},
                        {1060, "Probability (1 in x)", "0-65000"}};
    // Grid row counter. Row 0 holds the WAV combo, so the numeric rows start at 1.
    int r0 = 1;
    for (const Row& row : rows) {
      grid->addWidget(label(row.id + 10000, QString::fromLatin1(row.label)), r0, 0);
      grid->addWidget(edit(row.id), r0, 1);
      grid->addWidget(rangeLabel(row.id, QString::fromLatin1(row.range)), r0++, 2);
    }
    m_playing = check(1025, QStringLiteral("Playing at Start"));
    m_loops = check(1021, QStringLiteral("Sound Loops"));
    grid->addWidget(m_playing, r0, 0);
    grid->addWidget(m_loops, r0++, 1);
    QPushButton* play = button(1065, QStringLiteral("Play"));
    grid->addWidget(play, r0, 0);
    finish(grid);
    setWindowTitle(QStringLiteral("Sound Edit - %1").arg(QString::fromStdString(m_wav.directory)));
    // The combo must be filled before fill() and startPreview(). The file name comes from the
    // record's fixed buffer, bounded by its size.
    m_wav.fill(fromFixedText(r.file, sizeof r.file).toStdString());
    // Hides the probability edit, its label (id + 10000) and its range label (found by object
    // name) unless the project is 1.
    for (QWidget* w : {control(1060), control(11060), findChild<QWidget*>("1060.range")})
      w->setVisible(m_project == 1);
    fill();
    // Connected last, after the controls hold the record's values.
    m_wav.startPreview(this, play, 1023, 1024, [this] { return m_loops->isChecked(); });
  }

  void fill() override {
    qobject_cast<QLineEdit*>(control(1020))->setText(shownFloat(m_r.inner_range));
    qobject_cast<QLineEdit*>(control(1022))->setText(shownFloat(m_r.outer_range));
    qobject_cast<QLineEdit*>(control(1023))->setText(shownFloat(m_r.pitch));
    qobject_cast<QLineEdit*>(control(1024))->setText(shownVolume(m_r.volume));
    // Outside project 1 the edit shows 0, whatever the record holds.
    qobject_cast<QLineEdit*>(control(1060))
        ->setText(QString::number(m_project == 1 ? m_r.probability : 0));
    // Each flag bit is live only where flag_mask has it. A ticked box means the flag bit is clear.
    // Example: mask 2 and flags 2 give "Sound Loops" enabled but unticked; mask 0 disables the
    // box.
    m_playing->setChecked((m_r.flag_mask & 1) && !(m_r.flags & 1));
    m_playing->setEnabled(m_r.flag_mask & 1);
    m_loops->setChecked((m_r.flag_mask & 2) && !(m_r.flags & 2));
    m_loops->setEnabled(m_r.flag_mask & 2);
  }

  // All fields are checked before anything is written. A false return leaves m_r as it was.
  bool collect() override {
    const auto inner = numberField(1020, 0, 1000);
    if (!inner) return false;
    const auto outer = numberField(1022, 0, 2000);
    if (!outer) return false;
    const auto pitch = numberField(1023, -48, 48);
    if (!pitch) return false;
    const auto volume = numberField(1024, 0, 100);
    if (!volume) return false;
    std::int64_t probability = 0;
    // Outside project 1 the edit isn't checked, and the probability is written as 0.
    if (m_project == 1) {
      const auto p = intField(1060, 0, 65000);
      if (!p) return false;
      probability = *p;
    }
    // The name is compared against the stored text, so an untouched selection leaves the buffer
    // bytes as they were.
    const std::string old = fromFixedText(m_r.file, sizeof m_r.file).toStdString();
    storeName(m_r.file, sizeof m_r.file, m_wav.chosen(old), old);
    m_r.inner_range = static_cast<float>(*inner);
    m_r.outer_range = static_cast<float>(*outer);
    m_r.pitch = static_cast<float>(*pitch);
    m_r.volume = storedVolume(*volume);
    m_r.probability = static_cast<std::int32_t>(probability);
    // Only bits present in flag_mask are changed. The box is inverted again, so ticked clears the
    // bit.
    if (m_r.flag_mask & 1) m_r.flags = m_playing->isChecked() ? m_r.flags & ~1u : m_r.flags | 1u;
    if (m_r.flag_mask & 2) m_r.flags = m_loops->isChecked() ? m_r.flags & ~2u : m_r.flags | 2u;
    return true;
  }

private:
  int m_project = 0;
  WavPicker m_wav;
  QCheckBox *m_playing, *m_loops;
};

// id is a control id. text is what helpText returns for it.
struct HelpEntry {
  int id;
  const char* text;
};
const HelpEntry kTombrelHelp[] = {
    {1019, "Select the wav file to use from this control."},
    {1025, "If set , the sound will start the game playing."},
    {1066, "A range in metres. If the player is closer than this distance then the sound will be "
           "at full volume"},
    {1069, "A range in metres. If the player is further than this distance then the sound won't be "
           "played"},
    {1067, "A value from 0 to 100. This is the upper range for the selection of a random volume"},
    {1068, "A value from 0 to 100. This is the lower range for the selection of a random volume"},
    {1071,
     "The pitch shift in semitones. This is the lower range for the selection of a random pitch."},
    {1072,
     "The pitch shift in semitones. This is the upper range for the selection of a random pitch."},
    {1073, "A time in seconds (from 0 to 127). This value is used if the random flag is set."},
    {1074, "A time in seconds (from 0 to 127). This value is used if the random flag is set."},
    {1075,
     "Sounds may have a volume fade rate (percentage of full volume / second).When the volume "
     "reaches 0 as a result of the fade, the sound is stopped.These sounds should not have the "
     "looped flag set, although the sample data may contain a loop point."},
    {1077, "Causes the sound to loop continuosly."},
    {1078, "The random flag can be set for non-looping sounds.\nIf a sound is stopped, it is in "
           "range, and the random flag is set, a timer is set randomly to a value between the min "
           "and the max restart time.\nWhen the timer reaches zero, the sound is restarted."},
    {1079,
     "If the CirclePlayer flag is set the sound will rotate around the player's vertical axis."},
    {1080, "If the ApproachPlayer flag is set the sound will move towards the player at a constant "
           "rate until it is at the edge of the inner range."},
    {1081, "If this flag is set, do no spacial positioning or range based fading"},
    {1082, "The sound is not triggered by the outer range, but by an external StrategyBlock.\nIt "
           "will still take care of stopping itself using the normal criteria, so the external "
           "trigger should be inside of the outer range."}};

struct TombrelFlag {
  int id;
  const char* label;
  std::int32_t TombrelSoundRecord::*field;
};
// Each box maps to one whole int field in the record, stored as 1 or 0.
const TombrelFlag kTombrelFlags[] = {{1025, "Playing", &TombrelSoundRecord::playing},
                                     {1077, "Looped", &TombrelSoundRecord::looped},
                                     {1078, "Random", &TombrelSoundRecord::random},
                                     {1079, "Circle", &TombrelSoundRecord::circle},
                                     {1080, "Approach", &TombrelSoundRecord::approach},
                                     {1081, "2D", &TombrelSoundRecord::flat},
                                     {1082, "External", &TombrelSoundRecord::external}};

class TombrelSoundDialog final : public RecordDialogOf<TombrelSoundRecord> {
public:
  // As in SoundDialog, the directory pointer is kept out of Copy and Paste.
  explicit TombrelSoundDialog(const TombrelSoundRecord& r)
      : RecordDialogOf(QStringLiteral("Tombrel Sound Edit"), "tombrel_sound", r,
                       {offsetof(TombrelSoundRecord, directory)}) {
    m_wav.directory = r.directory ? std::string(r.directory) : std::string();
    auto* grid = new QGridLayout;
    grid->addWidget(label(11019, QStringLiteral("Wav file name")), 0, 0);
    m_wav.box = combo(1019);
    grid->addWidget(m_wav.box, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Min"), this), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Max"), this), 1, 3);
    struct Row {
      const char* label;
      int minId;
      int maxId;
      const char* minRange;
      const char* maxRange;
    };
    // The volume row puts 1068 under Min and 1067 under Max. The help text and fill/collect use
    // the same pairing.
    const Row rows[] = {{"Range (m)", 1066, 1069, "0-1000", "0-2000"},
                        {"Pitch", 1071, 1072, "-48 to 48", "-48 to 48"},
                        {"Volume", 1068, 1067, "0-100", "0-100"},
                        {"Restart Time (s)", 1073, 1074, "0-127", "0-127"}};
    // Rows 0 and 1 hold the combo and the Min/Max headings.
    int r0 = 2;
    for (const Row& row : rows) {
      grid->addWidget(new QLabel(QString::fromLatin1(row.label), this), r0, 0);
      grid->addWidget(edit(row.minId), r0, 1);
      grid->addWidget(rangeLabel(row.minId, QString::fromLatin1(row.minRange)), r0, 2);
      grid->addWidget(edit(row.maxId), r0, 3);
      grid->addWidget(rangeLabel(row.maxId, QString::fromLatin1(row.maxRange)), r0++, 4);
    }
    grid->addWidget(new QLabel(QStringLiteral("Fade Rate (%/sec)"), this), r0, 0);
    grid->addWidget(edit(1075), r0, 1);
    grid->addWidget(rangeLabel(1075, QStringLiteral("0-100")), r0++, 2);
    int n = 0;
    // Seven boxes in four columns take two rows, r0 and r0 + 1. That is why Play sits at r0 + 2.
    for (const TombrelFlag& f : kTombrelFlags) {
      grid->addWidget(check(f.id, QString::fromLatin1(f.label)), r0 + n / 4, n % 4);
      ++n;
    }
    QPushButton* play = button(1065, QStringLiteral("Play"));
    grid->addWidget(play, r0 + 2, 0);
    finish(grid);
    setWindowTitle(QStringLiteral("Sound Edit - %1").arg(QString::fromStdString(m_wav.directory)));
    m_wav.fill(fromFixedText(r.file, sizeof r.file).toStdString());
    fill();
    // The preview uses the highest pitch and the highest volume.
    m_wav.startPreview(this, play, 1072, 1067,
                       [this] { return qobject_cast<QCheckBox*>(control(1077))->isChecked(); });
  }

  // Linear search through the help table. An id with no entry gives an empty string.
  QString helpText(int id) const override {
    for (const HelpEntry& h : kTombrelHelp)
      if (h.id == id) return QString::fromLatin1(h.text);
    return {};
  }

  void fill() override {
    auto set = [this](int id, const QString& text) {
      qobject_cast<QLineEdit*>(control(id))->setText(text);
    };
    set(1066, shownFloat(m_r.inner_range));
    set(1069, shownFloat(m_r.outer_range));
    set(1071, shownFloat(m_r.pitch_min));
    set(1072, shownFloat(m_r.pitch_max));
    set(1068, shownVolume(m_r.volume_min));
    set(1067, shownVolume(m_r.volume_max));
    set(1073, QString::number(m_r.restart_min));
    set(1074, QString::number(m_r.restart_max));
    set(1075, QString::number(m_r.fade_rate));
    // Any nonzero field value shows as ticked. collect writes back exactly 1 or 0.
    for (const TombrelFlag& f : kTombrelFlags)
      qobject_cast<QCheckBox*>(control(f.id))->setChecked(m_r.*f.field != 0);
  }

  // All fields are checked in screen order before m_r is touched. The first bad one returns false
  // with the record unchanged.
  bool collect() override {
    const auto inner = numberField(1066, 0, 1000);
    if (!inner) return false;
    const auto outer = numberField(1069, 0, 2000);
    if (!outer) return false;
    const auto pitchMin = numberField(1071, -48, 48);
    if (!pitchMin) return false;
    const auto pitchMax = numberField(1072, -48, 48);
    if (!pitchMax) return false;
    // The volumes here are whole percentages, not the decimal numbers SoundDialog takes. Each
    // passes through storedVolume's offset like the single volume there.
    const auto volMin = intField(1068, 0, 100);
    if (!volMin) return false;
    const auto volMax = intField(1067, 0, 100);
    if (!volMax) return false;
    const auto restartMin = intField(1073, 0, 127);
    if (!restartMin) return false;
    const auto restartMax = intField(1074, 0, 127);
    if (!restartMax) return false;
    const auto fade = intField(1075, 0, 100);
    if (!fade) return false;
    const std::string old = fromFixedText(m_r.file, sizeof m_r.file).toStdString();
    storeName(m_r.file, sizeof m_r.file, m_wav.chosen(old), old);
    m_r.inner_range = static_cast<float>(*inner);
    m_r.outer_range = static_cast<float>(*outer);
    m_r.pitch_min = static_cast<float>(*pitchMin);
    m_r.pitch_max = static_cast<float>(*pitchMax);
    m_r.volume_min = storedVolume(static_cast<double>(*volMin));
    m_r.volume_max = storedVolume(static_cast<double>(*volMax));
    m_r.restart_min = static_cast<std::int32_t>(*restartMin);
    m_r.restart_max = static_cast<std::int32_t>(*restartMax);
    m_r.fade_rate = static_cast<std::int32_t>(*fade);
    for (const TombrelFlag& f : kTombrelFlags)
      m_r.*f.field = qobject_cast<QCheckBox*>(control(f.id))->isChecked() ? 1 : 0;
    return true;
  }

private:
  WavPicker m_wav;
};

// -------------------------------------------------------------------------------
// Tombrel inanimate objects and pickups

class InanimateDialog final : public RecordDialogOf<InanimateRecord> {
public:
  explicit InanimateDialog(const InanimateRecord& r)
      : RecordDialogOf(QStringLiteral("Inanimate Object Properties"), "tombrel_inanimate", r) {
    auto* grid = new QGridLayout;
    auto* destruction = new QGroupBox(QStringLiteral("Destruction Type"), this);
    auto* d = new QHBoxLayout(destruction);
    d->addWidget(combo(1085));
    grid->addWidget(destruction, 0, 0, 1, 3);
    grid->addWidget(label(11091, QStringLiteral("Health")), 1, 0);
    grid->addWidget(edit(1091), 1, 1);
    grid->addWidget(rangeLabel(1091, QStringLiteral("0-100")), 1, 2);
    auto* pickups = new QGroupBox(QStringLiteral("Generated Pickups"), this);
    auto* p = new QVBoxLayout(pickups);
    for (int i = 0; i < 4; ++i) p->addWidget(combo(1086 + i));
    grid->addWidget(pickups, 2, 0, 1, 3);
    finish(grid);
    // The combos are filled after finish(). They must hold their entries before fill() selects the
    // record's values.
    fillCombo(box(1085), kTombrelDestruction);
    for (int i = 0; i < 4; ++i) fillCombo(box(1086 + i), kTombrelPickups);
    fill();
  }

  void fill() override {
    // selectValue picks the combo entry whose table value matches the stored field.
    selectValue(box(1085), m_r.destruction);
    qobject_cast<QLineEdit*>(control(1091))->setText(QString::number(m_r.health));
    for (int i = 0; i < 4; ++i) selectValue(box(1086 + i), m_r.pickups[i]);
  }

  bool collect() override {
    const auto health = intField(1091, 0, 100);
    if (!health) return false;
    m_r.health = static_cast<std::int32_t>(*health);
    // A combo with no selection stores 0.
    m_r.destruction = selectedValue(box(1085)).value_or(0);
    for (int i = 0; i < 4; ++i)
      m_r.pickups[i] = static_cast<std::int8_t>(selectedValue(box(1086 + i)).value_or(0));
    return true;
  }

private:
  // Looks up a combo by control id. Each use depends on the control with that id being a combo.
  QComboBox* box(int id) const { return qobject_cast<QComboBox*>(control(id)); }
};

class PickupDialog final : public RecordDialogOf<PickupRecord> {
public:
  explicit PickupDialog(const PickupRecord& r)
      : RecordDialogOf(QStringLiteral("Pickup Properties"), "tombrel_pickup", r) {
    auto* grid = new QGridLayout;
    grid->addWidget(label(11092, QStringLiteral("Type")), 0, 0);
    m_type = combo(1092);
    grid->addWidget(m_type, 0, 1);
    m_inactive = check(1093, QStringLiteral("Starts Inactive"));
    grid->addWidget(m_inactive, 1, 0, 1, 2);
    finish(grid);
    // As with the inanimate combos, the list is filled before fill() selects the record's type.
    fillCombo(m_type, kTombrelPickups);
    fill();
  }
  void fill() override {
    selectValue(m_type, m_r.type);
    m_inactive->setChecked(m_r.starts_inactive != 0);
  }
  bool collect() override {
    m_r.starts_inactive = m_inactive->isChecked() ? 1 : 0;
    // No selection stores type 0.
    m_r.type = selectedValue(m_type).value_or(0);
    return true;
  }

private:
  QComboBox* m_type;
  QCheckBox* m_inactive;
};

// The dialog edits its own copy. r is overwritten only when run() reports acceptance, so Cancel or
// a failed check leaves the caller's record untouched. Extra args are passed by value to D's
// constructor after the record.
template <class D, class R, class... A>
bool runOn(R& r, A... args) {
  D dialog(r, args...);
  if (!dialog.run()) return false;
  r = dialog.record();
  return true;
}

} // namespace

// Each entry point returns true and updates r only when the user accepts the dialog.
bool editGenerator(GeneratorRecord& r) {
  return runOn<GeneratorDialog>(r);
}
// okEnabled false disables OK, so this call then cannot change r.
bool editLightFx(LightFxRecord& r, bool okEnabled) {
  return runOn<LightFxDialog>(r, okEnabled);
}
bool editSound(SoundRecord& r) {
  return runOn<SoundDialog>(r);
}
bool editTombrelSound(TombrelSoundRecord& r) {
  return runOn<TombrelSoundDialog>(r);
}
bool editInanimate(InanimateRecord& r) {
  return runOn<InanimateDialog>(r);
}
bool editPickup(PickupRecord& r) {
  return runOn<PickupDialog>(r);
}

} // namespace obkedit
