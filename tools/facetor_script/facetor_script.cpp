// facetor-script: replays a script of editor input (frames, mouse, buttons, keys)
// through the headless editor and can save the last frame as PNG. The script format
// is described in select/editor_script.h; run with --help for a summary.
//
// Exit codes: 0 done, 2 bad command line, malformed script (nothing replayed) or a
// dialog left unanswered or answered wrongly (the run stops at that line), 3 a file
// could not be read or written.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/cli.h"
#include "platform/file_io.h"
#include "select/editor_script.h"
#include "select/editor_session.h"

namespace {
constexpr const char* kUsage =
    "usage: facetor-script SCRIPT [--png OUT]\n"
    "Replays SCRIPT through a headless editor (640 x 480). With --png the last frame\n"
    "is written to OUT. Script lines: frame [N], mouse X Y, down|up left|right,\n"
    "key NAME down|up, shift|ctrl|alt on|off, level object|quad|tri|vertex,\n"
    "action NAME, box X Y Z [W H L], load FILE, select SLOT|none,\n"
    "camera X Y Z YAW [PITCH], set NAME VALUE, png FILE, dump [FILE],\n"
    "dialog NAME [FIELD=VALUE ...] confirm|cancel; '#' comments. An action that opens\n"
    "a dialog must be followed by the dialog line that answers it, for example\n"
    "  action rename\n  dialog DTOOL_NAMEENTRY IDC_NAME=door confirm\n";
}

static int run(int argc, char** argv) {
  std::filesystem::path script, png;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (arg == "--version") return platform::printVersion("facetor-script");
    if (arg == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && script.empty()) {
      script = arg;
    } else {
      std::fputs(kUsage, stderr);
      return platform::kExitUsage;
    }
  }
  if (script.empty()) {
    std::fputs(kUsage, stderr);
    return platform::kExitUsage;
  }

  std::string error;
  const auto bytes = platform::readWholeFile(script, &error, facetor::select::kMaxScriptBytes + 1);
  if (!bytes) {
    std::cerr << "facetor-script: " << error << "\n";
    return platform::kExitFailure;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());

  facetor::select::EditorSession session;
  const auto outcome = facetor::select::runEditorScript(
      text, session, std::cout,
      script.parent_path().empty() ? std::filesystem::path(".") : script.parent_path());
  if (outcome.status != facetor::select::ScriptOutcome::Status::Ok) {
    std::cerr << "facetor-script: " << script.string() << ": " << outcome.message << "\n";
    return outcome.status == facetor::select::ScriptOutcome::Status::Failed ? platform::kExitFailure
                                                                            : platform::kExitUsage;
  }
  if (!png.empty() && !session.savePng(png, &error)) {
    std::cerr << "facetor-script: " << error << "\n";
    return platform::kExitFailure;
  }
  return platform::kExitOk;
}

int main(int argc, char** argv) {
  return platform::runMain("facetor-script", [&] { return run(argc, argv); });
}
