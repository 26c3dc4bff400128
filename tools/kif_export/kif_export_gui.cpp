// kif-export --gui: the whole export with the exporter's dialogs on a display.
#include "platform/cli.h"

#include <iostream>
#include <string>

#ifdef DSK_KIF_EXPORT_GUI
#include "kif_exp/messages.h"
#include "kif_exp/shape_export.h"
#include "kif_exp_qt/qt_export_ui.h"
#include "maxhost/scene.h"
#include "platform_qt/qt_interaction.h"

#include <QApplication>

int runGui(const std::string& scene, const std::string& target) {
  if (!platform::displayAvailable()) {
    std::cerr << "kif-export: --gui needs a display (DISPLAY, WAYLAND_DISPLAY or "
                 "QT_QPA_PLATFORM)\n";
    return platform::kExitUsage;
  }
  int argc = 1;
  char name[] = "kif-export";
  char* argv[] = {name, nullptr};
  QApplication app{argc, argv};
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
  if (!r.detail.empty()) std::cerr << "kif-export: " << r.detail << "\n";
  switch (r.status) {
  case kif_exp::ExportResult::Status::Saved:
  case kif_exp::ExportResult::Status::DryRun:
    std::cerr << "kif-export: " << target << " saved\n";
    return platform::kExitOk;
  case kif_exp::ExportResult::Status::Cancelled:
    std::cerr << "kif-export: cancelled, " << target << " not written\n";
    return platform::kExitFailure;
  case kif_exp::ExportResult::Status::Failed:
    break;
  }
  std::cerr << "kif-export: " << (r.error.empty() ? "" : r.error + "; ") << target
            << " not written\n";
  return platform::kExitFailure;
}
#else
int runGui(const std::string& scene, const std::string& target) {
  (void)scene;
  (void)target;
  std::cerr << "kif-export: --gui is not available in this build (no Qt)\n";
  return platform::kExitUsage;
}
#endif
