// layerscope: the layered image viewer. With --export it writes what a view would show
// as PNG and opens no window.
#include "export.h"
#include "main_window.h"

#include "platform/cli.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "Usage: layerscope [FILE...]\n"
    "       layerscope --export IN OUT.png [--layer N] [--channel NAME] [--game]\n"
    "\n"
    "Views the game's layered images (KIG, KFF, IFF) and PSD documents: every layer,\n"
    "mip level and channel. Files named on the command line open at start.\n"
    "\n"
    "  --export IN OUT.png  write what a view of IN would show as PNG, without a window\n"
    "  --layer N            the layer entry (0 is \"Image\", then mip levels or PSD layers)\n"
    "  --channel NAME       the channel entry by its text (\"Composite\", \"Alpha\", \"Red\"...)\n"
    "  --game               the picture as the game sees it, over a checkerboard\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 done, 2 usage, 3 failure.\n";

// Prints the reason and then the full usage text to stderr, and yields the usage exit status.
int usage(const std::string& why) {
  std::cerr << "layerscope: " << why << "\n" << kUsage;
  return platform::kExitUsage;
}

// Accepts a decimal number with nothing after its digits, from 0 to 100000: "3" gives 3, while
// "3x", "" and "-1" are refused. The upper bound keeps the cast to int in range.
bool parseLayer(const char* s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > 100000) return false;
  out = static_cast<int>(v);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // The program name is left out, and argv itself stays untouched for QApplication below.
  std::vector<std::string> args(argv + 1, argv + argc);
  bool exporting = false;
  layerscope::ExportRequest request;
  std::vector<std::string> files;
  bool layerGiven = false, channelGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // --help and --version end the run at once, wherever they appear among the arguments.
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return platform::kExitOk;
    } else if (a == "--version") {
      std::cout << "layerscope 1.12\n";
      return platform::kExitOk;
    } else if (a == "--export") {
      exporting = true;
    } else if (a == "--layer") {
      if (i + 1 >= args.size() || !parseLayer(args[i + 1].c_str(), request.layer))
        return usage("--layer needs a number from 0");
      layerGiven = true;
      ++i;
    } else if (a == "--channel") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return usage("--channel needs a name");
      request.channel = args[++i];
      channelGiven = true;
    } else if (a == "--game") {
      request.gameView = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // Which branch applies depends on order: a dash word before --export is kept as a positional
      // word and then trips the check for exactly two files, while after --export it is rejected
      // outright.
      if (!exporting) {
        // Qt's own options (-platform, -style ...) go to QApplication.
        files.push_back(a);
        continue;
      }
      return usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (exporting) {
    // The two positional words are taken in order: input first, then output.
    if (files.size() != 2) return usage("--export takes IN and OUT.png");
    // Game view ignores the layer and channel choice, so combining them is a usage error rather
    // than being silently ignored.
    if (request.gameView && (layerGiven || channelGiven))
      return usage("--game shows the game's own picture: no --layer or --channel with it");
    request.input = files[0];
    request.output = files[1];
    std::string error;
    const int status = layerscope::runExport(request, &error);
    if (status != platform::kExitOk) std::cerr << "layerscope: " << error << "\n";
    return status;
  }
  // Export-only options without --export fail here, before any window or QApplication is created.
  if (layerGiven || channelGiven || request.gameView)
    return usage("--layer, --channel and --game go with --export");

  // QApplication receives the original argc and argv, so Qt still sees its own options.
  QApplication app(argc, argv);
  QApplication::setApplicationName("Layerscope");
  layerscope::MainWindow window;
  window.show();
  // Skips the program name and any word starting with '-'. Each remaining word is opened in turn,
  // and a file that fails shows its own message box without stopping the others.
  for (const QString& f : QApplication::arguments().mid(1))
    if (!f.startsWith('-')) window.openFile(f);
  return app.exec();
}
