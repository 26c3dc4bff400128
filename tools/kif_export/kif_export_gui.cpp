// kif-export --gui: the exporter's dialogs on a display.
#include "platform/cli.h"

#include <iostream>
#include <string>

int runGui(const std::string& scene, const std::string& target) {
  (void)scene;
  (void)target;
  std::cerr << "kif-export: --gui is not available in this build\n";
  return platform::kExitUsage;
}
