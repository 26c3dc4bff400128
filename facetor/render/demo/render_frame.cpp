// render_frame.cpp: renders the demonstration frame with the software device and
// writes it as PNG.
//
//   facetor-render-frame OUT.png [--width W] [--height H] [--console] [--mouse X Y]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/demo_scene.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/software_device.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [--width W] [--height H] [--console] [--mouse X Y]\n",
                 argv[0]);
    return 2;
  }
  int width = 640, height = 480;
  render::DemoSceneOptions options;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc)
      width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc)
      height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--console"))
      options.consoleOpen = true;
    else if (!std::strcmp(argv[i], "--mouse") && i + 2 < argc) {
      options.mouseX = std::atoi(argv[++i]);
      options.mouseY = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (width < 640 || height < 480 || width > 4095 || height > 4095) {
    std::fprintf(stderr, "the size must be from 640x480 to 4095x4095\n");
    return 2;
  }
  platform::LogFile log;
  log.open("/dev/stderr", true);
  render::display().log = &log;
  render::SoftwareDevice device(width, height);
  render::DemoScene scene;
  render::setUpDemoScene(device, scene, options);
  render::display().log = &log;
  render::RenderFrame(device);
  std::string error;
  if (!render::writePng(device.colour(), argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  render::resetDisplay();
  return 0;
}
