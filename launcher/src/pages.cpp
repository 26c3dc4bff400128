/*
 * Builds the welcome and set-up pages as fixed-size dialogs from the control tables, then wires
 * the set-up page to the settings store and the device source. Each widget's object name is its
 * id, or its table name when it has none, and the constructors find their controls by that name,
 * so changing an id or kind in a table breaks these lookups. The set-up page fills its lists while
 * it is being constructed: audio devices, then adapters, then the modes of the selected adapter.
 * Stored values are selected by comparing the exact bytes kept under kTextRole.
 */
#include "launcher/pages.h"

#include "platform/interaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

namespace launcher {

namespace {

// Each list entry keeps the exact bytes of its text, so what is stored is what the
// system reported even when it is not valid UTF-8.
constexpr int kTextRole = Qt::UserRole + 1;

// An entry without data under kTextRole gives an empty string.
std::string entryText(const QVariant& data) {
  const QByteArray bytes = data.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray toBytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

QString controlName(const ControlSpec& control) {
  // Example: IDC_MODES gives "1005"; the settings label gives "settingsFile".
  return control.id == kNoId ? QString::fromLatin1(control.name) : QString::number(control.id);
}

void buildPage(QDialog& page, const PageSpec& spec) {
  // The page's font must be set before this call, since every size is scaled from it.
  const DialogBaseUnits base = baseUnitsOf(page.font());
  page.setWindowTitle(QString::fromLatin1(spec.caption));
  page.setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));
  page.setFixedSize(toPixels(spec.width, spec.height, base));
  for (const ControlSpec& c : spec.controls) {
    const QRect rect = toPixels(c.rect, base);
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::DefaultButton:
    case ControlKind::Button: {
      auto* b = new QPushButton(text, &page);
      b->setDefault(c.kind == ControlKind::DefaultButton);
      b->setAutoDefault(c.kind == ControlKind::DefaultButton);
      w = b;
      break;
    }
    case ControlKind::DropDownList: {
      // The table's height is the open list's; the closed box is one line high.
      auto* box = new QComboBox(&page);
      box->setEditable(false);
      const int closed = box->sizeHint().height();
      const int line = std::max(1, QFontMetrics(page.font()).height());
      // Example: a 112-pixel open list with a 24-pixel closed box and 14-pixel lines shows
      // (112-24)/14 = 6 items; at least one is always shown.
      box->setMaxVisibleItems(std::max(1, (rect.height() - closed) / line));
      box->setGeometry(rect.x(), rect.y(), rect.width(), closed);
      box->setObjectName(controlName(c));
      // continue skips the shared step below, which would give the closed box the open list's
      // height.
      continue;
    }
    case ControlKind::ListBox: {
      auto* list = new QListWidget(&page);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      w = list;
      break;
    }
    case ControlKind::AutoCheckBox:
      w = new QCheckBox(text, &page);
      break;
    case ControlKind::Picture: {
      auto* label = new QLabel(&page);
      // A resource that does not load leaves the label empty.
      label->setPixmap(QPixmap(text));
      label->setScaledContents(true);
      w = label;
      break;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(text, &page);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::GroupBox: {
      // The title sits on the frame's top line, so the frame's rectangle is the table's.
      auto* group = new QGroupBox(text, &page);
      // The top margin moves the frame down so that the title sits on its upper line.
      group->setStyleSheet(QStringLiteral(
          "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
          "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
      w = group;
      break;
    }
    }
    // Every kind except the drop-down list reaches this point with w set.
    w->setGeometry(rect);
    w->setObjectName(controlName(c));
  }
}

// --- Welcome page -------------------------------------------------------------------

WelcomePage::WelcomePage(std::function<void()> sound, const QFont& font, QWidget* parent)
    : QDialog(parent), m_sound(std::move(sound)) {
  setFont(font);
  buildPage(*this, kWelcomePage);
  // The lookups use the id's number, which buildPage set as the object name.
  connect(findChild<QPushButton*>(QString::number(IDC_CONTINUE)), &QPushButton::clicked, this,
          &QDialog::accept);
  connect(findChild<QPushButton*>(QString::number(IDC_QUIT)), &QPushButton::clicked, this,
          &QDialog::reject);
}

void WelcomePage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // m_soundStarted limits the sound to the first showing; showing the page again plays nothing.
  if (!m_soundStarted && m_sound) m_sound();
  m_soundStarted = true;
}

// --- Set-up page --------------------------------------------------------------------

SetupPage::SetupPage(SettingsAccess& settings, DeviceSource& devices, platform::Interaction& ui,
                     std::function<void()> sound, const QFont& font, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_devices(devices), m_ui(ui),
      m_sound(std::move(sound)) {
  setFont(font);
  buildPage(*this, kSetupPage);
  m_adapters = findChild<QComboBox*>(QString::number(IDC_ADAPTERS));
  m_modes = findChild<QListWidget*>(QString::number(IDC_MODES));
  m_disableSound = findChild<QCheckBox*>(QString::number(IDC_DISABLE_SOUND));
  m_audio = findChild<QComboBox*>(QString::number(IDC_AUDIO_DEVICES));
  connect(findChild<QPushButton*>(QString::number(IDC_START_TOOL)), &QPushButton::clicked, this,
          [this] { startTool(); });
  connect(findChild<QPushButton*>(QString::number(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
  // activated fires only for the user's picks, not for setCurrentIndex in initialise, which builds
  // the mode list itself.
  connect(m_adapters, &QComboBox::activated, this, [this](int index) { adapterPicked(index); });

  const QString where = QString::fromStdString(m_settings.location());
  auto* file = findChild<QLabel*>(QStringLiteral("settingsFile"));
  file->setWordWrap(false);
  file->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  file->setToolTip(where);
  // The label already has its width from the table, so the text is elided to fit it, losing its
  // middle; the full path stays in the tooltip.
  file->setText(
      QFontMetrics(file->font())
          .elidedText(tr("Settings file: %1").arg(where), Qt::ElideMiddle, file->width()));
  // Runs last, once all four control pointers are set and the buttons are connected.
  initialise();
}

void SetupPage::initialise() {
  // A failure is reported, but the page is still filled; reads from an area that is missing fail
  // and are skipped.
  if (!createAllAreas(m_settings))
    m_ui.messageBox(kRegistryCaption, kCreateRegistryError, platform::MessageIcon::None,
                    platform::MessageButtons::Ok);

  for (const std::string& device : m_devices.audioDevices()) {
    m_audio->addItem(QString::fromStdString(device));
    m_audio->setItemData(m_audio->count() - 1, toBytes(device), kTextRole);
  }
  m_audio->setCurrentIndex(m_audio->count() > 0 ? 0 : -1);

  const auto adapters = m_devices.adapters();
  // With no adapter list, the stored values are not read back and the sound does not play; Start
  // Tool then stores an empty adapter and resolution.
  if (!adapters) {
    std::fputs(kEnumerateFailed, stderr);
    return;
  }
  for (const std::string& adapter : *adapters) {
    m_adapters->addItem(QString::fromStdString(adapter));
    m_adapters->setItemData(m_adapters->count() - 1, toBytes(adapter), kTextRole);
  }
  m_adapters->setCurrentIndex(m_adapters->count() > 0 ? 0 : -1);

  // The display switches are read as they always were; the page offers no controls
  // for them and "Start Tool" writes them as 0.
  for (const char* name : {"BFILTER", "DITHER", "USE8BIT", "DISABLEFMV"}) {
    std::uint32_t ignored = 0;
    // Only read; the values are discarded.
    m_settings.readDword("Display", name, ignored);
  }
  std::string storedAdapter, storedMode;
  const bool haveAdapter =
      m_settings.readString("Display", "DriverID", storedAdapter) == platform::kRegSuccess;
  const bool haveMode =
      m_settings.readString("Display", "Resolution", storedMode) == platform::kRegSuccess;
  if (haveAdapter) {
    // Matched on exact bytes: a stored adapter that is no longer reported leaves the first one
    // selected.
    const int at = m_adapters->findData(toBytes(storedAdapter), kTextRole, Qt::MatchExactly);
    if (at >= 0) m_adapters->setCurrentIndex(at);
  }
  // Built for whichever adapter is now selected, so the stored mode is found only among that
  // adapter's modes; otherwise the first row stays selected.
  rebuildModes(m_adapters->currentIndex());
  if (haveMode) {
    for (int row = 0; row < m_modes->count(); ++row) {
      if (entryText(m_modes->item(row)->data(kTextRole)) == storedMode) {
        m_modes->setCurrentRow(row);
        break;
      }
    }
  }

  std::uint32_t enabled = 0;
  if (m_settings.readDword("Sound", "Enabled", enabled) == platform::kRegSuccess && enabled == 1)
    m_disableSound->setChecked(true);
  std::string storedAudio;
  if (m_settings.readString("Sound", "DriverID", storedAudio) == platform::kRegSuccess) {
    const int at = m_audio->findData(toBytes(storedAudio), kTextRole, Qt::MatchExactly);
    if (at >= 0) m_audio->setCurrentIndex(at);
  }

  // Runs during construction, before exec shows the page.
  if (m_sound) m_sound();
}

void SetupPage::adapterPicked(int index) {
  // Picking the adapter already listed does not rebuild, so the selected mode is kept.
  if (index != m_modesBuiltFor) rebuildModes(index);
}

bool SetupPage::rebuildModes(int adapterIndex) {
  // -1 comes from an empty adapter box.
  if (adapterIndex < 0) return false;
  const auto modes = m_devices.modes(adapterIndex);
  // m_modesBuiltFor is left unchanged, so picking this adapter again retries.
  if (!modes) return false; // the list stays as it was
  m_modes->clear();
  for (const std::string& text : listedModes(*modes)) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), m_modes);
    item->setData(kTextRole, toBytes(text));
  }
  if (m_modes->count() > 0) m_modes->setCurrentRow(0);
  m_modesBuiltFor = adapterIndex;
  ++m_modeListBuilds;
  return true;
}

SetupChoice SetupPage::currentChoice() const {
  SetupChoice choice;
  // An empty box or no selected mode leaves that field as an empty string.
  if (m_adapters->currentIndex() >= 0)
    choice.adapter = entryText(m_adapters->currentData(kTextRole));
  if (m_audio->currentIndex() >= 0) choice.audio = entryText(m_audio->currentData(kTextRole));
  if (const QListWidgetItem* item = m_modes->currentItem())
    choice.resolution = entryText(item->data(kTextRole));
  choice.disableSound = m_disableSound->isChecked();
  return choice;
}

void SetupPage::startTool() {
  // Accepting only after every write succeeded lets main treat Accepted as saved settings.
  if (!writeSetupChoice(m_settings, currentChoice())) {
    // The editor would only say its settings are missing: say where they failed instead
    // and leave the page open.
    m_ui.messageBox(kRegistryCaption,
                    std::string(kWriteRegistryError) + "\n" + m_settings.location(),
                    platform::MessageIcon::Error, platform::MessageButtons::Ok);
    return;
  }
  accept();
}

} // namespace launcher
