// kif-export-gui: the whole export with the exporter's dialogs on a display; what
// `kif-export --gui SCENE TARGET` runs. A program of its own, so that the command line
// does not load Qt.
#include "platform/cli.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kif_exp/messages.h"
#include "kif_exp/shape_export.h"
#include "kif_exp_qt/qt_export_ui.h"
#include "maxhost/scene.h"
#include "platform_qt/qt_interaction.h"

#include <QApplication>

// Returns kExitUsage without a display, and kExitFailure when the scene cannot be opened or the
// export is cancelled or fails. Only Saved and DryRun give kExitOk.
static int runGui(const std::string& scene, const std::string& target) {
  // Checked before QApplication exists, so a missing display ends here with a message of its own
  // and status 2.
  if (!platform::displayAvailable()) {
    std::cerr << "kif-export: --gui needs a display (DISPLAY, WAYLAND_DISPLAY or "
                 "QT_QPA_PLATFORM)\n";
    return platform::kExitUsage;
  }
  // QApplication keeps references to argc and argv, so both live in this scope as long as app
  // does. Only the program name is passed, so Qt never sees SCENE or TARGET. The name is a
  // writable array because argv is char**.
  int argc = 1;
  char name[] = "kif-export";
  char* argv[] = {name, nullptr};
  QApplication app{argc, argv};
  // Built before the scene is opened, so an open failure is shown in a message box on the display
  // as well as on standard error.
  kif_exp::QtExportUi ui;
  std::string error;
  auto opened = maxhost::openScene(scene, {}, &error);
  if (!opened) {
    ui.interaction().messageBox(kif_exp::kCaption, error, platform::MessageIcon::Error,
                                platform::MessageButtons::Ok);
    std::cerr << "kif-export: " << error << "\n";
    return platform::kExitFailure;
  }
  const kif_exp::ExportResult r = kif_exp::exportScene(target, *opened, ui, false);
  // The detail is printed for every status, before the status line.
  if (!r.detail.empty()) std::cerr << "kif-export: " << r.detail << "\n";
  switch (r.status) {
  case kif_exp::ExportResult::Status::Saved:
  // A DryRun ends like a save, with the same "saved" line and exit status 0.
  case kif_exp::ExportResult::Status::DryRun:
    std::cerr << "kif-export: " << target << " saved\n";
    return platform::kExitOk;
  case kif_exp::ExportResult::Status::Cancelled:
    std::cerr << "kif-export: cancelled, " << target << " not written\n";
    return platform::kExitFailure;
  case kif_exp::ExportResult::Status::Failed:
    break;
  }
  // Failed falls out of the switch to here. The error gets a "; " separator only when it is not
  // empty: error "disk full" with target out.kif gives "kif-export: disk full; out.kif not
  // written".
  std::cerr << "kif-export: " << (r.error.empty() ? "" : r.error + "; ") << target
            << " not written\n";
  return platform::kExitFailure;
}
namespace {

constexpr const char* kUsage =
    "usage: kif-export-gui SCENE TARGET.kif\n"
    "Exports SCENE (any scene file the exporter reads) into TARGET.kif with the\n"
    "exporter's dialogs: the mode, the options and every question are asked on the\n"
    "display. `kif-export --gui SCENE TARGET.kif` starts this program.\n"
    "\n"
    "Exit status: 0 saved, 1 cancelled or failed, 2 usage error or no display.\n";

// Everything after "--" is positional, so a file named -h can be given. A lone "-" is positional
// anywhere, because the option test needs two characters. Help and version end the run at once,
// whatever else is given.
int run(int argc, char** argv) {
  std::vector<std::string> positional;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!onlyFiles && a == "--") {
      onlyFiles = true;
    } else if (!onlyFiles && (a == "--help" || a == "-h")) {
      std::cout << kUsage;
      return platform::kExitOk;
    } else if (!onlyFiles && a == "--version") {
      return platform::printVersion("kif-export-gui");
    } else if (!onlyFiles && a.size() > 1 && a.front() == '-') {
      std::cerr << "kif-export-gui: unknown option " << platform::escapeForTerminal(a) << "\n"
                << kUsage;
      return platform::kExitUsage;
    } else {
      positional.emplace_back(a);
    }
  }
  // Exactly SCENE and TARGET are needed; any other count prints the usage and gives status 2.
  if (positional.size() != 2) {
    std::cerr << kUsage;
    return platform::kExitUsage;
  }
  return runGui(positional[0], positional[1]);
}

} // namespace

int main(int argc, char** argv) {
  return platform::runMain("kif-export-gui", [&] { return run(argc, argv); });
}
