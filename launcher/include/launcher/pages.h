// pages.h: the welcome page and the set-up page.
//
// Both are modal dialogs laid out from the tables in pages_layout.h, each control
// named by its id. The set-up page does its work when it is made: it creates the
// editor's areas, fills the three lists and selects what is stored. "Start Tool"
// writes the choice and accepts; "Quit Tool" (and Escape) rejects and writes nothing.
#pragma once

#include "launcher/devices.h"
#include "launcher/dialog_units.h"
#include "launcher/pages_layout.h"
#include "launcher/settings_access.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <string>

class QComboBox;
class QCheckBox;
class QListWidget;
class QLabel;

namespace platform {
class Interaction;
}

namespace launcher {

inline constexpr const char* kRegistryCaption = "Facetor";
inline constexpr const char* kCreateRegistryError = "ERROR creating Registry";
inline constexpr const char* kWriteRegistryError = "ERROR writing Registry";
inline constexpr const char* kEnumerateFailed = "Couldn't enumerate devices.\n";

// Builds the controls of spec into page (caption, fixed size, icon) in the page's font.
void buildPage(QDialog& page, const PageSpec& spec);
// The object name of a control: its id, or its table name when it has none.
QString controlName(const ControlSpec& control);

class WelcomePage final : public QDialog {
public:
  // sound, when given, runs as the page opens.
  explicit WelcomePage(std::function<void()> sound = {}, const QFont& font = dialogFont(),
                       QWidget* parent = nullptr);

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::function<void()> m_sound;
  bool m_soundStarted = false;
};

class SetupPage final : public QDialog {
public:
  SetupPage(SettingsAccess& settings, DeviceSource& devices, platform::Interaction& ui,
            std::function<void()> sound = {}, const QFont& font = dialogFont(),
            QWidget* parent = nullptr);

  // What the page shows now, as "Start Tool" would store it.
  SetupChoice currentChoice() const;
  // How many times the mode list has been built (once when the page opens).
  int modeListBuilds() const { return m_modeListBuilds; }

private:
  void initialise();
  void adapterPicked(int index);
  bool rebuildModes(int adapterIndex);
  void startTool();

  SettingsAccess& m_settings;
  DeviceSource& m_devices;
  platform::Interaction& m_ui;
  std::function<void()> m_sound;
  QComboBox* m_adapters = nullptr;
  QListWidget* m_modes = nullptr;
  QCheckBox* m_disableSound = nullptr;
  QComboBox* m_audio = nullptr;
  int m_modesBuiltFor = -1; // adapter index the mode list belongs to; -1: none yet
  int m_modeListBuilds = 0;
};

} // namespace launcher
