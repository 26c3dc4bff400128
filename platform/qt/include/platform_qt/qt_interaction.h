// qt_interaction.h: the user's questions as Qt dialogs (message boxes, file dialogs,
// the colour dialog), for programs that have a display.
#pragma once

#include "platform/interaction.h"

#include <memory>

class QWidget;

namespace platform {

class QtInteraction final : public Interaction {
public:
  // parent: the window dialogs are centred on (may be null).
  explicit QtInteraction(QWidget* parent = nullptr) : m_parent{parent} {}
  MessageResult messageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                           MessageButtons buttons) override;
  std::optional<std::string> openFileName(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileName(const FileDialogRequest& request) override;
  std::optional<Rgb> chooseColour(Rgb initial) override;

private:
  QWidget* m_parent;
};

// "Geometry Files (*.geo)" / "*.geo;*.GEO" pairs as one Qt filter string.
std::string qtFilterString(const std::vector<FileFilter>& filters);

// True when a Qt GUI can be shown: a display is set, or an offscreen platform chosen.
bool displayAvailable();

// True when a window would be seen by someone: a display is available and the Qt
// platform is not a headless one ("offscreen", "minimal").
bool displayVisible();

// The interaction a program should use: Qt dialogs when a display is visible (a
// QApplication is created on first use when none exists), else the terminal.
std::unique_ptr<Interaction> makeDefaultInteraction(bool autoYes = false);

} // namespace platform
