// interaction.h: the small set of questions a program asks its user.
//
// Message boxes, file dialogs and the colour dialog all go through Interaction so that
// the same code runs with Qt dialogs (platform/qt), on a terminal, or from a script in
// tests. Captions and texts are passed exactly as the programs define them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
// Values are those of the original platform's button identifiers.
enum class MessageResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct FileFilter {
  std::string description; // "Geometry Files (*.geo)"
  std::string pattern;     // "*.geo", several separated by ';'
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::string initialName;      // file name (may include a directory)
  std::string defaultExtension; // without the dot; added when the user typed none
  std::string initialDirectory;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class Interaction {
public:
  virtual ~Interaction() = default;
  virtual MessageResult messageBox(std::string_view caption, std::string_view text,
                                   MessageIcon icon, MessageButtons buttons) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> openFileName(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> saveFileName(const FileDialogRequest& request) = 0;
  virtual std::optional<Rgb> chooseColour(Rgb initial) = 0;
};

// Plays back queued answers and records every question, for tests and scripts.
// With no queued answer a message box returns its first button (Ok, Yes, Retry or
// Abort) and dialogs return nothing (cancelled).
class ScriptedInteraction final : public Interaction {
public:
  struct Message {
    std::string caption;
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
  };
  struct FileDialog {
    bool save;
    FileDialogRequest request;
  };
  using Event = std::variant<Message, FileDialog, Rgb>;

  void queueButton(MessageResult r) { m_buttons.push_back(r); }
  void queueFileName(std::optional<std::string> name) { m_names.push_back(std::move(name)); }
  void queueColour(std::optional<Rgb> c) { m_colours.push_back(c); }

  MessageResult messageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                           MessageButtons buttons) override;
  std::optional<std::string> openFileName(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileName(const FileDialogRequest& request) override;
  std::optional<Rgb> chooseColour(Rgb initial) override;

  const std::vector<Message>& messages() const { return m_messages; }
  const std::vector<FileDialog>& fileDialogs() const { return m_fileDialogs; }
  void clear();

private:
  std::deque<MessageResult> m_buttons;
  std::deque<std::optional<std::string>> m_names;
  std::deque<std::optional<Rgb>> m_colours;
  std::vector<Message> m_messages;
  std::vector<FileDialog> m_fileDialogs;
};

// Terminal interaction for command-line programs: messages go to stderr as
// "caption: text". Questions are asked on the terminal when stdin is one; otherwise
// (or with autoAnswer set) the given answer is used: Yes/Ok when autoYes, else the
// last (safe) button such as Cancel or No.
class ConsoleInteraction final : public Interaction {
public:
  explicit ConsoleInteraction(bool autoYes = false, bool interactive = true)
      : m_autoYes{autoYes}, m_interactive{interactive} {}
  MessageResult messageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                           MessageButtons buttons) override;
  std::optional<std::string> openFileName(const FileDialogRequest& request) override;
  std::optional<std::string> saveFileName(const FileDialogRequest& request) override;
  std::optional<Rgb> chooseColour(Rgb initial) override;

private:
  std::optional<std::string> askLine(std::string_view prompt);
  bool m_autoYes;
  bool m_interactive;
};

// The buttons a MessageButtons value shows, first to last.
std::vector<MessageResult> buttonsOf(MessageButtons buttons);
std::string_view buttonLabel(MessageResult r);

} // namespace platform
