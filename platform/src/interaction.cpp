/*
 * Answers user prompts (message boxes, file names, colours) in two ways. ScriptedInteraction
 * replays answers queued in advance and records each message and file-dialog request.
 * ConsoleInteraction prints prompts on stderr and reads reply lines from stdin. Both take the
 * allowed buttons from buttonsOf: ScriptedInteraction uses the first as the default, and
 * ConsoleInteraction uses the last when no reply matches.
 */
#include "platform/interaction.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace platform {

std::vector<MessageResult> buttonsOf(MessageButtons buttons) {
  using R = MessageResult;
  switch (buttons) {
  case MessageButtons::Ok:
    return {R::Ok};
  case MessageButtons::OkCancel:
    return {R::Ok, R::Cancel};
  case MessageButtons::YesNo:
    return {R::Yes, R::No};
  case MessageButtons::YesNoCancel:
    return {R::Yes, R::No, R::Cancel};
  case MessageButtons::RetryCancel:
    return {R::Retry, R::Cancel};
  case MessageButtons::AbortRetryIgnore:
    return {R::Abort, R::Retry, R::Ignore};
  }
  // Reached only for a value outside the listed enumerators, which is treated as a plain OK box.
  return {R::Ok};
}

std::string_view buttonLabel(MessageResult r) {
  switch (r) {
  case MessageResult::Ok:
    return "OK";
  case MessageResult::Cancel:
    return "Cancel";
  case MessageResult::Abort:
    return "Abort";
  case MessageResult::Retry:
    return "Retry";
  case MessageResult::Ignore:
    return "Ignore";
  case MessageResult::Yes:
    return "Yes";
  case MessageResult::No:
    return "No";
  }
  return "?";
}

MessageResult ScriptedInteraction::messageBox(std::string_view caption, std::string_view text,
                                              MessageIcon icon, MessageButtons buttons) {
  m_messages.push_back({std::string(caption), std::string(text), icon, buttons});
  // A queued answer is returned as is, even when it is not one of this box's buttons. With nothing
  // queued, the box's first button is chosen.
  if (!m_buttons.empty()) {
    const MessageResult r = m_buttons.front();
    m_buttons.pop_front();
    return r;
  }
  return buttonsOf(buttons).front();
}

std::optional<std::string> ScriptedInteraction::openFileName(const FileDialogRequest& request) {
  // Open and save dialogs share one queue of names, and the bool records which kind was asked
  // (true for save). An empty queue answers as a cancelled dialog.
  m_fileDialogs.push_back({false, request});
  if (m_names.empty()) return std::nullopt;
  auto r = std::move(m_names.front());
  m_names.pop_front();
  return r;
}

std::optional<std::string> ScriptedInteraction::saveFileName(const FileDialogRequest& request) {
  m_fileDialogs.push_back({true, request});
  if (m_names.empty()) return std::nullopt;
  auto r = std::move(m_names.front());
  m_names.pop_front();
  return r;
}

std::optional<Rgb> ScriptedInteraction::chooseColour(Rgb initial) {
  // Colour requests are not recorded; they are only answered from their own queue.
  if (m_colours.empty()) return std::nullopt;
  auto r = m_colours.front();
  m_colours.pop_front();
  (void)initial;
  return r;
}

void ScriptedInteraction::clear() {
  m_buttons.clear();
  m_names.clear();
  m_colours.clear();
  m_messages.clear();
  m_fileDialogs.clear();
}

std::optional<std::string> ConsoleInteraction::askLine(std::string_view prompt) {
  // Returns nothing when prompting is off, stdin is not a terminal, or input has ended, so callers
  // take a default instead of blocking.
  if (!m_interactive || !::isatty(STDIN_FILENO)) return std::nullopt;
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

MessageResult ConsoleInteraction::messageBox(std::string_view caption, std::string_view text,
                                             MessageIcon, MessageButtons buttons) {
  std::cerr << caption << ": " << text << "\n";
  const auto choices = buttonsOf(buttons);
  // One-button boxes and auto-yes mode return the first button without reading input.
  if (choices.size() == 1) return choices.front();
  if (m_autoYes) return choices.front();
  std::string prompt = "[";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i) prompt += "/";
    prompt += buttonLabel(choices[i]);
  }
  prompt += "] ";
  // The prompt reads e.g. "[Yes/No/Cancel] ", and a reply whose first letter matches a label
  // regardless of case is accepted. Five unmatched or empty replies, or no input at all, fall
  // through to the last button.
  for (int tries = 0; tries < 5; ++tries) {
    const auto line = askLine(prompt);
    if (!line) break;
    for (auto c : choices) {
      const auto label = buttonLabel(c);
      if (!line->empty() && std::tolower(static_cast<unsigned char>((*line)[0])) ==
                                std::tolower(static_cast<unsigned char>(label[0])))
        return c;
    }
  }
  return choices.back(); // the safe answer: Cancel, No or Ignore
}

std::optional<std::string> ConsoleInteraction::openFileName(const FileDialogRequest& request) {
  auto line = askLine(request.title + ": ");
  if (!line || line->empty()) return std::nullopt;
  return line;
}

std::optional<std::string> ConsoleInteraction::saveFileName(const FileDialogRequest& request) {
  auto line = askLine(request.title + ": ");
  if (!line || line->empty()) return std::nullopt;
  // The extension is added only when the reply has no '.' anywhere: "disk" with dsk becomes
  // "disk.dsk", while "v1.2/disk" is left alone.
  if (!request.defaultExtension.empty() && line->find('.') == std::string::npos)
    *line += "." + request.defaultExtension;
  return line;
}

std::optional<Rgb> ConsoleInteraction::chooseColour(Rgb initial) {
  auto line = askLine("Colour (r g b): ");
  if (!line) return std::nullopt;
  unsigned r = initial.r, g = initial.g, b = initial.b;
  // All three numbers must parse and each must be 0..255, so "300 0 0" or "10 20" yields nothing
  // rather than a clamped or partial colour.
  if (std::sscanf(line->c_str(), "%u %u %u", &r, &g, &b) != 3 || r > 255 || g > 255 || b > 255)
    return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
             static_cast<std::uint8_t>(b)};
}

} // namespace platform
