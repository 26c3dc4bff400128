// facetor: the geometry editor.
//
//   facetor [--software] [--quit-after MS] [--screenshot FILE.png] [--report-first-frame]
//
// DSK_WINDOW_STATE=maximized in the environment (the set-up program sets it) opens
// the window maximised; any other value or none opens it at 640 x 480.
// Start-up writes "error.log" in the working directory. Without the launcher's settings
// it says so and ends before any window opens (exit 3). --software draws without
// OpenGL; --quit-after and --screenshot are for scripted runs: the window closes
// after MS milliseconds (asking nothing) and its last frame is saved.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QImage>
#include <QSurfaceFormat>
#include <QTimer>

#include "facetor_model/geo_file.h"
#include "facetor_settings/editor_settings.h"
#include "facetor_window.h"
#include "media_seams.h"
#include "platform/cli.h"
#include "platform/log.h"
#include "platform_qt/qt_interaction.h"
#include "render/display.h"

namespace {
constexpr const char* kUsage =
    "usage: facetor [--software] [--quit-after MS] [--screenshot FILE.png]\n"
    "The geometry editor. Reads the settings the launcher writes; logs to error.log.\n"
    "  --software        draw without OpenGL\n"
    "  --quit-after MS   close after MS milliseconds (for scripted runs)\n"
    "  --screenshot F    save the last frame to F (PNG) when the window closes\n"
    "  --report-first-frame  print the time from start to the first frame\n"
    "Environment: DSK_WINDOW_STATE=maximized opens the window maximised.\n";
}

namespace {
int run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  facetor::app::WindowOptions options;
  options.startedMs = [started] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
  };
  long quitAfter = -1;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (!std::strcmp(argv[i], "--version")) return platform::printVersion("facetor");
  }
  // Start-up as the original: the log first, then the processor, then the command line.
  platform::LogFile log;
  log.open("error.log");
  log.write("-- DSK Facetor Log File --\n\n");
  const int mhz = render::GetProcessorSpeed();
  if (mhz > 0)
    log.writef("Got Processor Speed - %i Mhz\n", mhz);
  else
    log.write("Failed Processor Speed Check\n");
  log.writef("Freq - %lld\n", static_cast<long long>(render::display().rdtsc_freq));
  log.write("Checking Commandline - ");
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--software")) {
      options.forceSoftware = true;
    } else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc) {
      char* end = nullptr;
      quitAfter = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || quitAfter < 0) quitAfter = -2;
    } else if (!std::strcmp(argv[i], "--report-first-frame")) {
      options.reportFirstFrame = true;
    } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
      screenshot = argv[++i];
    } else {
      quitAfter = -2;
    }
    if (quitAfter == -2) {
      log.write("Done\n");
      std::fputs(kUsage, stderr);
      return platform::kExitUsage;
    }
  }
  log.write("Done\n");

  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  format.setSwapInterval(1); // at most one frame per display refresh
  QSurfaceFormat::setDefaultFormat(format);
  QApplication app(argc, argv);
  QApplication::setApplicationName("DskFacetor");
  platform::QtInteraction ui;

  facetor::EditorSettings settings;
  if (!facetor::readEditorSettings(settings, ui, log)) return platform::kExitFailure;
  if (!facetor::app::InitInput(log)) return platform::kExitFailure;

  int code = 0;
  {
    facetor::app::FacetorWindow window(ui, log, settings, options);
    // The set-up program asks for a maximised window through DSK_WINDOW_STATE.
    facetor::app::showAsLauncherAsks(window);
    window.activateWindow();
    window.raise();
    if (quitAfter >= 0) {
      QTimer::singleShot(static_cast<int>(quitAfter), &window, [&] {
        if (!screenshot.empty()) window.grabFrame().save(QString::fromStdString(screenshot));
        QApplication::exit(0);
      });
    }
    code = app.exec();
    if (quitAfter < 0 && !screenshot.empty())
      window.grabFrame().save(QString::fromStdString(screenshot));
    facetor::resetTool();
    log.write("Leaving Facetor\n");
    facetor::shutdownTool();
    facetor::app::CleanupInput(log);
    facetor::app::stopMidiMusic();
  }
  return code;
}
} // namespace

// Running out of memory ends in a message and exit 3, never an abort.
int main(int argc, char** argv) {
  return platform::runMain("facetor", [&] { return run(argc, argv); });
}
