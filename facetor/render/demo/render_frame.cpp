// render_frame.cpp: renders the demonstration frame with the software device and
// writes it as PNG.
//
//   facetor-render-frame OUT.png [--width W] [--height H] [--console] [--mouse X Y]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cli.h"
#include "render/demo_scene.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/software_device.h"

namespace {
// This text goes to stdout for --help and to stderr with every usage error.
constexpr const char* kUsage =
    "usage: facetor-render-frame OUT.png [--width W] [--height H] [--console] [--mouse X Y]\n"
    "Renders the demonstration frame (grid, two boxes, tool bar, console) with the\n"
    "software device and writes it to OUT.png. W x H from 640 x 480 to 4095 x 4095.\n";

// Rejects an empty string, trailing characters such as "640x" and values outside [lo, hi]; out is
// only written on success.
bool parseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}
} // namespace

int main(int argc, char** argv) {
  // All arguments are scanned first, so --help or --version anywhere wins, even when no output
  // path is given.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (!std::strcmp(argv[i], "--version")) return platform::printVersion("facetor-render-frame");
  }
  // argv[1] must be the output path, and one that starts with '-' counts as a missing path.
  if (argc < 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return platform::kExitUsage;
  }
  int width = 640, height = 480;
  render::DemoSceneOptions options;
  for (int i = 2; i < argc; ++i) {
    bool ok = true;
    // Options that take values also check that the values are present, so a trailing "--width"
    // falls through to the refusal. For --mouse the comma operator always adds 2 to i, whether or
    // not parsing succeeded.
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc)
      ok = parseInt(argv[++i], 640, 4095, width);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc)
      ok = parseInt(argv[++i], 480, 4095, height);
    else if (!std::strcmp(argv[i], "--console"))
      options.consoleOpen = true;
    else if (!std::strcmp(argv[i], "--mouse") && i + 2 < argc)
      ok = parseInt(argv[i + 1], -32767, 32767, options.mouseX) &&
           parseInt(argv[i + 2], -32767, 32767, options.mouseY),
      i += 2;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "facetor-render-frame: bad option or value at '%s'\n%s", argv[i],
                   kUsage);
      return platform::kExitUsage;
    }
  }
  platform::LogFile log;
  log.open("/dev/stderr", true);
  render::display().log = &log;
  render::SoftwareDevice device(width, height);
  render::DemoScene scene;
  render::setUpDemoScene(device, scene, options);
  // The log pointer is set again after set-up, because setUpDemoScene resets the engine first.
  render::display().log = &log;
  render::RenderFrame(device);
  std::string error;
  if (!render::writePng(device.colour(), argv[1], &error)) {
    std::fprintf(stderr, "facetor-render-frame: %s\n", error.c_str());
    return platform::kExitFailure;
  }
  // The display is reset while the local log is still alive.
  render::resetDisplay();
  return 0;
}
