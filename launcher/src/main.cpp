// launcher: the set-up program run before the editor's first start. It shows the
// welcome page and the set-up page, writes the chosen display adapter, mode and audio
// device into the editor's settings and starts the editor.
#include "launcher/editor_start.h"
#include "launcher/pages.h"
#include "launcher/settings_access.h"
#include "launcher/start_sound.h"

#include "platform/cli.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform_qt/qt_interaction.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help, and to stderr after every usage error.
constexpr const char* kUsage =
    "usage: launcher [--reset [--yes]]\n"
    "\n"
    "Collects the display adapter, display mode and audio device the editor (facetor)\n"
    "starts with, writes them into the settings store and starts the editor, which is\n"
    "looked for beside the launcher, then on PATH.\n"
    "\n"
    "  --reset     clear the editor's settings after asking (the editor then asks for\n"
    "              the launcher again)\n"
    "  --yes       with --reset: do not ask\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "The settings store is $DSK_REGISTRY, else $XDG_CONFIG_HOME/dsk-tools/registry.\n"
    "Exit status: 0 done (or quit), 2 usage, 3 failure.\n";

// Clears the editor's whole settings key, asking first unless yes is set; any answer but Yes exits
// successfully with nothing changed.
int reset(bool yes) {
  // Taken before the key is cleared, so the same location can be named in both the question and
  // the closing message.
  const std::string where = platform::RegistryStore::instance().path().string();
  if (!yes) {
    auto ui = platform::makeDefaultInteraction();
    const auto answer =
        ui->messageBox(launcher::kRegistryCaption,
                       "Clear the editor's display and sound settings?\n" + where +
                           "\n\nThe editor will ask for the launcher again at its next start.",
                       platform::MessageIcon::Question, platform::MessageButtons::YesNo);
    if (answer != platform::MessageResult::Yes) {
      std::printf("launcher: nothing changed\n");
      return platform::kExitOk;
    }
  }
  if (launcher::resetEditorSettings() != platform::kRegSuccess) {
    std::fprintf(stderr, "launcher: could not clear the editor's settings: %s\n",
                 platform::RegistryStore::instance().lastError().c_str());
    return platform::kExitFailure;
  }
  std::printf("launcher: cleared the editor's settings in %s\n", where.c_str());
  return platform::kExitOk;
}

int usageError(const char* what) {
  std::fprintf(stderr, "launcher: %s\n%s", what, kUsage);
  return platform::kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
  // --help and --version are checked first, so they answer with or without a display and whatever
  // else is given.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("launcher %s\n", DSK_VERSION);
      return platform::kExitOk;
    }
  }
  bool resetWanted = false, yes = false;
  std::vector<std::string> unknown;
  // Starts at 1 to skip the program name. It runs on the raw argv only when there is no display,
  // and otherwise after QApplication has removed its own options.
  const auto parse = [&](int count, char** args) {
    for (int i = 1; i < count; ++i) {
      if (std::strcmp(args[i], "--reset") == 0)
        resetWanted = true;
      else if (std::strcmp(args[i], "--yes") == 0 || std::strcmp(args[i], "-y") == 0)
        yes = true;
      else
        unknown.emplace_back(args[i]);
    }
  };

  // Without a display only --reset can do anything, and QApplication is never created.
  if (!platform::displayAvailable()) {
    parse(argc, argv);
    if (!unknown.empty()) return usageError(("unknown argument " + unknown.front()).c_str());
    if (resetWanted) return reset(yes);
    std::fprintf(stderr, "launcher: no display (set DISPLAY or WAYLAND_DISPLAY)\n");
    return platform::kExitFailure;
  }

  // argc is taken by reference, so it shrinks along with argv.
  QApplication app(argc, argv); // takes Qt's own options out of argv
  QApplication::setApplicationName(QStringLiteral("launcher"));
  QApplication::setWindowIcon(QIcon(QString::fromLatin1(launcher::kProgramIcon)));
  parse(argc, argv);
  if (!unknown.empty()) return usageError(("unknown argument " + unknown.front()).c_str());
  // Only this path reports --yes alone; without a display it ends in the no-display failure
  // instead.
  if (yes && !resetWanted) return usageError("--yes goes with --reset");
  if (resetWanted) return reset(yes);

  launcher::StartSound sound;
  // The file is looked up on each play; when it is not found there is simply no sound.
  const auto playStart = [&sound] {
    if (const auto file = launcher::findStartSound()) sound.play(*file);
  };

  launcher::WelcomePage welcome(playStart);
  // Quitting the welcome page exits successfully, and nothing is written.
  if (welcome.exec() != QDialog::Accepted) return platform::kExitOk;

  launcher::StoreSettingsAccess settings;
  const auto devices = launcher::makeSystemDeviceSource();
  platform::QtInteraction ui;
  // setup keeps references to settings, devices and ui, which all live until main returns.
  launcher::SetupPage setup(settings, *devices, ui, playStart);
  // Accepted means every write succeeded, since startTool accepts only then; Quit Tool or Escape
  // exits successfully with nothing written.
  if (setup.exec() != QDialog::Accepted) return platform::kExitOk;

  const char* path = std::getenv("PATH");
  // With PATH unset, only the launcher's own directory is searched.
  const auto editor = launcher::findEditor(platform::executableDir(), path ? path : "");
  if (!editor) {
    ui.messageBox(launcher::kRegistryCaption,
                  "The settings are saved, but the editor (facetor) was found neither beside "
                  "the launcher nor on PATH.",
                  platform::MessageIcon::Error, platform::MessageButtons::Ok);
    return platform::kExitFailure;
  }
  std::string why;
  // On success the launcher returns at once; the editor is not waited for.
  if (!launcher::startEditorDetached(*editor, &why)) {
    ui.messageBox(launcher::kRegistryCaption,
                  "The settings are saved, but the editor could not be started:\n" +
                      editor->string() + ": " + why,
                  platform::MessageIcon::Error, platform::MessageButtons::Ok);
    return platform::kExitFailure;
  }
  return platform::kExitOk;
}
