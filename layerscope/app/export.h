// export.h: `layerscope --export`: what a view would show, written as PNG without a
// window.
#pragma once

#include <string>

namespace layerscope {

struct ExportRequest {
  std::string input, output;
  int layer = 0;       // entry of the layer list (0: "Image")
  std::string channel; // entry text of the channel list (empty: "Composite")
  bool gameView = false;
};

// 0 written, 3 failure (message on *error): unreadable input, no such layer or
// channel, nothing to show, or the PNG could not be written. The output is replaced in
// one rename; an existing file survives a failure.
int runExport(const ExportRequest& request, std::string* error);

} // namespace layerscope
