// kif-export: exports a scene file into a KIF file as modules or placed objects, with
// the exporter's questions answered by options. The target is written only by the
// final save (the KIF library's atomic save).
#include "kif_exp/messages.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "maxhost/scene.h"
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/interaction.h"
#include "platform/memory.h"
#include "platform/process.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace kif_exp;
using namespace platform;

namespace {

// Printed to stdout by --help and to stderr after every usage error.
const char* kUsage =
    "usage: kif-export SCENE TARGET.kif --mode MODE [options]\n"
    "       kif-export --gui SCENE TARGET.kif\n"
    "\n"
    "Exports SCENE (any file Assimp reads: glTF, FBX, Collada, OBJ, 3DS, ...) into\n"
    "TARGET.kif. The exporter's questions are answered by the options below; with --gui\n"
    "its dialogs are shown instead.\n"
    "\n"
    "Modes:\n"
    "  modules            objects in the origin object's frame, no rotation data\n"
    "  placed             objects keep their rotation and position\n"
    "  hierarchy          add the scene's node tree as a hierarchy (--hierarchy NAME)\n"
    "  animation          add an animation sequence to a hierarchy (--sequence,\n"
    "                     --sub-sequence, --frames, --delta, --loops, --snapshots)\n"
    "  lod                add lower-detail shapes \"L<detail>#<object>\" (--detail N,\n"
    "                     --shape-set NAME, --augmented-merge)\n"
    "  alternate          add an alternate shape set of changed shapes (--set-name NAME)\n"
    "  update-hierarchy   bring a hierarchy in line with the scene's node tree\n"
    "  bones              store an object's vertex connections to bones (--object NAME)\n"
    "  morph-modules      modules, then morph data for the chosen objects\n"
    "  morph-placed       placed objects, then morph data for the chosen objects\n"
    "\n"
    "Shape options (modules, placed, morph-*):\n"
    "  --nucleus NAME        which 'nucleus' to use when the scene has several (or #N)\n"
    "  --base NAME           the base object when the scene has no nucleus\n"
    "  --augmented-merge     also pair triangles across visible edges\n"
    "  --export-dummies      export dummy (empty) nodes too\n"
    "  --only-changed        leave objects whose vertices and texturing are unchanged\n"
    "  --vertex-colours      export vertex colours as prelighting\n"
    "                        (each option defaults to the stored setting)\n"
    "  --save-options        store the four options above as the new settings\n"
    "  --skip NAME           neither add nor replace NAME (repeatable)\n"
    "  --no-morph NAME       add no morph data to NAME (morph-*, repeatable)\n"
    "Hierarchy and animation options:\n"
    "  --hierarchy NAME      the hierarchy's name (hierarchy) or which one to use\n"
    "  --sequence TYPE       sequence type, by its name in the sequences file\n"
    "  --sub-sequence SUB    sub-sequence type, by its name in the sequences file\n"
    "  --frames START END    frames to sample (default: the scene's animation range)\n"
    "  --delta none|first|middle   a delta sequence relative to that key frame\n"
    "  --base-sequence NAME  take the delta's base from the first frame of that sequence\n"
    "  --loops               the sequence loops\n"
    "  --snapshots           frames from objects named after a node and a frame number\n"
    "Shape set and bone options:\n"
    "  --shape-set NAME      the shape set offered by the lower-detail dialog\n"
    "  --detail N            detail level 1-9\n"
    "  --set-name NAME       name of the alternate shape set\n"
    "  --object NAME         the object whose bone connections are stored\n"
    "General:\n"
    "  --replace             answer Yes to \"already in the file ... Replace?\" questions\n"
    "                        (without it they are answered No)\n"
    "  --yes                 answer other questions with OK / Yes\n"
    "  --dry-run             print what would change; save nothing\n"
    "  --report FILE.json    what was added, replaced, left alone and every message\n"
    "  --gui                 run the exporter's dialogs (needs a display)\n"
    "  --help, --version\n"
    "\n"
    "Settings: the options live in the registry store under HKEY_LOCAL_MACHINE\n"
    "\"Software\\Korrind\\Internal\\Tools\\Max\"; the game folder (image list, the\n"
    "sequences file Tools/Sequences.txt) is the value \"Path\" under\n"
    "\"Software\\Pelmora Interactive\\Duskfall\", by default $XDG_DATA_HOME/Pelmora/Duskfall.\n"
    "\n"
    "Exit status: 0 saved (or dry run), 1 saved with warnings, 2 usage, 3 not saved.\n";

// Unlike the other tools' usage(), the problem text is printed without escaping.
int usage(const std::string& problem = {}) {
  if (!problem.empty()) std::cerr << "kif-export: " << problem << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}

// Forwards to the terminal and counts warnings and errors. Questions that options
// answer (overwriting, a delta's base sequence, augmented merge) are answered here.
class CountingInteraction final : public Interaction {
public:
  // Keeps only a reference, so the wrapped interaction must outlive this object.
  explicit CountingInteraction(Interaction& inner) : m_inner{inner} {}
  // Every box is counted and recorded before it is answered. Each warning or error icon adds to
  // warnings, which turns a saved export's exit 0 into 1. A progress line still on screen is ended
  // first so the message starts on its own line.
  MessageResult messageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                           MessageButtons buttons) override {
    if (icon == MessageIcon::Warning || icon == MessageIcon::Error) ++warnings;
    messages.push_back({icon, std::string{text}});
    if (m_progressLine) std::cerr << "\n", m_progressLine = false;
    // The text must equal a stored question exactly, and the first match wins; unmatched boxes go
    // to the wrapped console.
    for (const auto& [question, yes] : answers)
      if (text == question) {
        std::cerr << caption << ": " << text << " -> " << (yes ? "yes" : "no") << "\n";
        const bool yesNo =
            buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel;
        // The answer is mapped onto the box's buttons. Yes becomes Yes on Yes/No boxes and Ok
        // elsewhere; no becomes No or Cancel. For example, a Yes/No replace question without
        // --replace gets No.
        return yes ? (yesNo ? MessageResult::Yes : MessageResult::Ok)
                   : (yesNo ? MessageResult::No : MessageResult::Cancel);
      }
    return m_inner.messageBox(caption, text, icon, buttons);
  }
  // run() fills this before the export starts.
  std::vector<std::pair<std::string, bool>> answers; // question text, answer
  std::optional<std::string> openFileName(const FileDialogRequest& r) override {
    return m_inner.openFileName(r);
  }
  std::optional<std::string> saveFileName(const FileDialogRequest& r) override {
    return m_inner.saveFileName(r);
  }
  std::optional<Rgb> chooseColour(Rgb initial) override { return m_inner.chooseColour(initial); }
  // Counts every warning and error box, including those answered from answers.
  int warnings = 0;
  // Set by the progress callback and cleared when a message box or the end of the export closes
  // the line with a newline.
  bool m_progressLine = false;
  std::vector<std::pair<MessageIcon, std::string>> messages; // every box shown, in order

private:
  Interaction& m_inner;
};

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\', out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Returns "" only for a value outside the enumerators.
const char* actionName(ObjectReport::Action a) {
  switch (a) {
  case ObjectReport::Action::Added:
    return "added";
  case ObjectReport::Action::Replaced:
    return "replaced";
  case ObjectReport::Action::Unchanged:
    return "unchanged";
  case ObjectReport::Action::Skipped:
    return "skipped";
  case ObjectReport::Action::Deleted:
    return "deleted";
  case ObjectReport::Action::ZeroPolygons:
    return "no polygons";
  }
  return "";
}

// Any icon other than error, warning or question is reported as "information".
const char* iconName(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::Error:
    return "error";
  case MessageIcon::Warning:
    return "warning";
  case MessageIcon::Question:
    return "question";
  default:
    return "information";
  }
}

// Builds the --report document. "saved" is true only for the Saved status, so a dry run shows
// saved false and dryRun true. Messages appear in the order shown, and dummy objects report their
// kind as "dummy".
std::string reportJson(const ExportResult& r, const std::string& target, bool dryRun,
                       const CountingInteraction& box) {
  std::ostringstream s;
  s << "{\n  \"target\": " << jsonString(target)
    << ",\n  \"saved\": " << (r.status == ExportResult::Status::Saved ? "true" : "false")
    << ",\n  \"dryRun\": " << (dryRun ? "true" : "false")
    << ",\n  \"error\": " << jsonString(r.error) << ",\n  \"detail\": " << jsonString(r.detail)
    << ",\n  \"messages\": [";
  for (std::size_t i = 0; i < box.messages.size(); ++i)
    s << (i ? "," : "") << "\n    {\"icon\": \"" << iconName(box.messages[i].first)
      << "\", \"text\": " << jsonString(box.messages[i].second) << "}";
  s << "\n  ],\n  \"objects\": [";
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    const ObjectReport& o = r.objects[i];
    s << (i ? "," : "") << "\n    {\"name\": " << jsonString(o.name) << ", \"action\": \""
      << actionName(o.action) << "\", \"kind\": " << jsonString(o.dummy ? "dummy" : o.kind)
      << ", \"dummy\": " << (o.dummy ? "true" : "false") << ", \"vertices\": " << o.stats.vertices
      << ", \"polygons\": " << o.stats.polygons << ", \"mergedPairs\": " << o.stats.mergedPairs
      << ", \"roundingError\": " << o.stats.roundingError << ", \"textureNumbers\": [";
    for (std::size_t k = 0; k < o.stats.textureNumbers.size(); ++k)
      s << (k ? ", " : "") << o.stats.textureNumbers[k];
    s << "]}";
  }
  s << "\n  ]\n}\n";
  return s.str();
}

void printList(const char* label, const std::vector<std::string>& names) {
  std::cout << "  " << label << ":";
  for (const std::string& n : names) std::cout << " " << n;
  std::cout << "\n";
}

// A last word when a scene reader dies on a file we could not check beforehand: the
// target is written only by the final save, so it is untouched, and the user is told
// which file did it instead of seeing a bare crash.
std::string g_crashText;

// Uses only write, signal and _exit, and the text is built beforehand, so nothing is allocated
// inside the handler. _exit skips atexit work and stream flushing and ends the process with 3.
extern "C" void onFatalSignal(int sig) {
  if (!g_crashText.empty()) {
    ssize_t ignored = ::write(STDERR_FILENO, g_crashText.data(), g_crashText.size());
    (void)ignored;
  }
  ::signal(sig, SIG_DFL);
  ::_exit(kExitFailure);
}

// Must run before the scene is opened: it builds the crash text with both paths and installs the
// handler for four fatal signals.
void guardSceneReader(const std::string& scene, const std::string& target) {
  g_crashText = "\nkif-export: the scene reader failed fatally on '" + scene +
                "' (the file is damaged or beyond what it can read); " + target +
                " was not written\n";
  // static, so the alternate stack stays valid after this function returns. The handler runs on it
  // because SA_ONSTACK is set, which lets it run even when the crash came from the normal stack
  // overflowing.
  static std::vector<char> altStack(1 << 16);
  stack_t st{};
  st.ss_sp = altStack.data();
  st.ss_size = altStack.size();
  ::sigaltstack(&st, nullptr);
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sa.sa_flags = SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

} // namespace

// The dialogs' flow is kif-export-gui, a program of its own beside this one: the
// command line then never loads Qt (some 11 MiB resident before a byte of the scene
// is read). It takes this process's place, so whoever waits for kif-export waits for it.
static int runGui(const std::string& scene, const std::string& target) {
  const std::filesystem::path gui = platform::executableDir() / "kif-export-gui";
  // A missing or non-executable helper is a usage error (2), not a failure.
  if (::access(gui.c_str(), X_OK) != 0) {
    std::cerr << "kif-export: --gui needs kif-export-gui beside kif-export (" << gui.string()
              << " is missing)\n";
    return kExitUsage;
  }
  // execv replaces the process image, so output still buffered here would be lost without these
  // flushes.
  std::cout.flush();
  std::cerr.flush();
  // "--" precedes the two paths, the usual end-of-options mark.
  std::vector<std::string> args{gui.string(), "--", scene, target};
  std::vector<char*> argv;
  // data() on a non-const string gives the char* that execv needs; args outlives the call.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(gui.c_str(), argv.data());
  // Reached only when execv returned, which means it failed, and errno holds its reason.
  std::cerr << "kif-export: cannot start " << gui.string() << ": " << std::strerror(errno) << "\n";
  return kExitFailure;
}

static int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string mode, reportPath, hierarchy, setName, baseSequence;
  bool yes = false, dryRun = false, replace = false, gui = false;
  ScriptedExportUi::Script script;
  // The whole text must parse as an int: "" or "12x" is refused, and from_chars takes no leading
  // '+'.
  auto number = [](const std::string& text, int& out) {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && p == text.data() + text.size();
  };
  // Default: the exporter's options dialog is accepted without storing anything; --save-options
  // switches this to Ok, which stores the four options.
  script.optionsAnswer = OptionsAnswer::OkWithoutSaving;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as the option's value; it returns false when none is left.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitOk;
    } else if (a == "--version") {
      return printVersion("kif-export");
    } else if (a == "--gui") {
      gui = true;
    } else if (a == "--mode") {
      if (!value(mode)) return usage("--mode needs a mode name");
    } else if (a == "--hierarchy") {
      if (!value(hierarchy)) return usage("--hierarchy needs a name");
    } else if (a == "--sequence") {
      if (!value(script.sequence)) return usage("--sequence needs a type name");
    } else if (a == "--sub-sequence") {
      if (!value(script.subSequence)) return usage("--sub-sequence needs a name");
    } else if (a == "--frames") {
      std::string first, last;
      int start = 0, end = 0;
      // Both frame numbers must be whole non-negative ints; the order of START and END is not
      // checked here.
      if (!value(first) || !value(last) || !number(first, start) || !number(last, end) ||
          start < 0 || end < 0)
        return usage("--frames needs START and END frame numbers");
      script.startFrame = start;
      script.endFrame = end;
    } else if (a == "--delta") {
      if (!value(v)) return usage("--delta needs none, first or middle");
      if (v == "none")
        script.delta = AnimationAnswers::Delta::None;
      else if (v == "first")
        script.delta = AnimationAnswers::Delta::First;
      else if (v == "middle")
        script.delta = AnimationAnswers::Delta::Middle;
      else
        return usage("--delta needs none, first or middle");
    } else if (a == "--base-sequence") {
      if (!value(baseSequence)) return usage("--base-sequence needs a sequence name");
    } else if (a == "--loops") {
      script.loops = true;
    } else if (a == "--snapshots") {
      script.snapshots = true;
    } else if (a == "--shape-set") {
      if (!value(v)) return usage("--shape-set needs a name");
      script.lowerDetail->shapeSet = v;
    } else if (a == "--detail") {
      int n = 0;
      if (!value(v) || !number(v, n) || n < 1 || n > 9) return usage("--detail needs 1 to 9");
      script.lowerDetail->detail = n;
    } else if (a == "--set-name") {
      if (!value(setName)) return usage("--set-name needs a name");
    } else if (a == "--object") {
      if (!value(v)) return usage("--object needs a name");
      // choiceByPrompt maps a prompt or message constant to the name that answers it. --nucleus,
      // --base, --hierarchy and --base-sequence fill it in the same way.
      script.choiceByPrompt[kPromptBonesObject] = v;
    } else if (a == "--no-morph") {
      if (!value(v)) return usage("--no-morph needs a name");
      script.noMorph.insert(v);
    } else if (a == "--replace") {
      replace = true;
    } else if (a == "--nucleus") {
      if (!value(v)) return usage("--nucleus needs a name");
      script.choiceByPrompt[kMsgTwoNuclei] = v;
    } else if (a == "--base") {
      if (!value(v)) return usage("--base needs a name");
      script.choiceByPrompt[kMsgSelectBase] = v;
    } else if (a == "--skip") {
      if (!value(v)) return usage("--skip needs a name");
      script.skip.insert(v);
    } else if (a == "--report") {
      if (!value(reportPath)) return usage("--report needs a file name");
    } else if (a == "--augmented-merge") {
      script.turnOn.augmentedMerge = true;
    } else if (a == "--export-dummies") {
      script.turnOn.exportDummies = true;
    } else if (a == "--only-changed") {
      script.turnOn.onlyChanged = true;
    } else if (a == "--vertex-colours") {
      script.turnOn.vertexColours = true;
    } else if (a == "--save-options") {
      script.optionsAnswer = OptionsAnswer::Ok;
    } else if (a == "--yes") {
      yes = true;
    } else if (a == "--dry-run") {
      dryRun = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return usage("expected SCENE and TARGET.kif");
  static const std::pair<const char*, ExportMode> kModes[] = {
      {"modules", ExportMode::Modules},
      {"placed", ExportMode::PlacedObjects},
      {"hierarchy", ExportMode::Hierarchy},
      {"animation", ExportMode::Animation},
      {"lod", ExportMode::LowerDetail},
      {"alternate", ExportMode::AlternateShapes},
      {"update-hierarchy", ExportMode::UpdateHierarchy},
      {"bones", ExportMode::BoneConnections},
      {"morph-modules", ExportMode::MorphModules},
      {"morph-placed", ExportMode::MorphPlaced}};
  // An unmatched or missing --mode leaves script.mode unset; that is reported only after the --gui
  // check.
  for (const auto& [name, m] : kModes)
    if (mode == name) script.mode = static_cast<int>(m);
  // With --gui, every option other than the two paths is ignored, and no --mode is needed.
  if (gui) return runGui(positional[0], positional[1]);
  if (!script.mode) return usage(mode.empty() ? "--mode is required" : "unknown mode " + mode);
  // In hierarchy mode the name is the text typed into the new hierarchy's dialog. In every other
  // mode it answers both the hierarchy-selection prompt and the bones hierarchy prompt.
  if (*script.mode == static_cast<int>(ExportMode::Hierarchy)) {
    if (hierarchy.empty()) return usage("--mode hierarchy needs --hierarchy NAME");
    script.texts.push_back(hierarchy);
  } else if (!hierarchy.empty()) {
    script.choiceByPrompt[kPromptSelectHierarchy] = hierarchy;
    script.choiceByPrompt[kPromptBonesHierarchy] = hierarchy;
  }
  if (*script.mode == static_cast<int>(ExportMode::AlternateShapes)) {
    if (setName.empty()) return usage("--mode alternate needs --set-name NAME");
    script.texts.push_back(setName);
  }
  if (!baseSequence.empty()) script.choiceByPrompt[kPromptFirstFrameFrom] = baseSequence;

  std::string error;
  // Installed only after all usage checks pass, just before the scene reader runs.
  guardSceneReader(positional[0], positional[1]);
  platform::traceMemory("start");
  auto scene = maxhost::openScene(positional[0], {}, &error);
  if (!scene) {
    std::cerr << "kif-export: " << error << "\n";
    return kExitFailure;
  }
  // Scene warnings are printed but not counted, so they do not change the exit code.
  for (const std::string& w : scene->warnings()) std::cerr << "kif-export: " << w << "\n";
  // One export per run: the reader's freed memory goes back to the system before the
  // converter's threads allocate theirs, and each host mesh is freed once converted.
  ::malloc_trim(0);
  platform::traceMemory("scene reader released");
  exporterState().releaseMeshesAfterReading = true;

  // --yes and whether stdin is a terminal are passed to the console, which answers every question
  // not caught below.
  ConsoleInteraction console{yes, ::isatty(STDIN_FILENO) != 0};
  CountingInteraction box{console};
  // The three "already in the file ... Replace?" questions get yes only with --replace.
  for (const char* q : {kMsgHierarchyExists, kMsgSequenceExists, kMsgShapeSetExists})
    box.answers.emplace_back(q, replace);
  // The default-orientation question is answered yes exactly when --base-sequence was given.
  box.answers.emplace_back(kMsgDefaultOrientation, !baseSequence.empty());
  box.answers.emplace_back(kMsgAugmentedMergeQuestion, script.turnOn.augmentedMerge);
  ScriptedExportUi ui{box, script};
  if (stderrIsTerminal())
    ui.onProgress = [&box](std::string_view text, float position) {
      const int percent = static_cast<int>(position * 100.0f + 0.5f);
      std::fprintf(stderr, "\r\033[K%.*s %3d%%", static_cast<int>(text.size()), text.data(),
                   percent);
      box.m_progressLine = true;
    };

  const ExportResult r = exportScene(positional[1], *scene, ui, false, dryRun);
  platform::traceMemory("exported");
  // Ends a progress line left open when no message box closed it.
  if (box.m_progressLine) std::cerr << "\n";
  if (!r.detail.empty()) std::cerr << "kif-export: " << r.detail << "\n";

  // Morph lists put their columns in different places: added is shown as morph-added, replaced as
  // ignored-in-scene, and unaffected as ignored-in-KIF.
  for (const ConfirmLists& lists : r.lists) {
    std::cout << lists.caption << "\n";
    const bool morph = lists.caption == kListsMorph;
    printList(morph ? kListMorphAdded : kListReplaced, morph ? lists.added : lists.replaced);
    printList(morph ? kListMorphIgnoredMax : kListAdded, morph ? lists.replaced : lists.added);
    printList(morph ? kListMorphIgnoredKif : kListUnaffected, lists.unaffected);
  }
  // The kind is left out for plain objects and dummies, and the counts appear only when polygons >
  // 0. A dry run prints lines such as "would be added: Door (8 vertices, 6 polygons, 0 merged
  // pairs)".
  for (const ObjectReport& o : r.objects) {
    std::cout << (dryRun ? "would be " : "") << actionName(o.action)
              << (o.kind == "object" || o.kind == "dummy" ? "" : " " + o.kind) << ": " << o.name;
    if (o.stats.polygons > 0)
      std::cout << " (" << o.stats.vertices << " vertices, " << o.stats.polygons << " polygons, "
                << o.stats.mergedPairs << " merged pairs)";
    std::cout << "\n";
  }
  // The report is written whatever the export's outcome. A failure to write it returns 3, even
  // after a successful save.
  if (!reportPath.empty()) {
    std::string writeError;
    if (!writeFileAtomic(reportPath, reportJson(r, positional[1], dryRun, box), &writeError)) {
      std::cerr << "kif-export: " << writeError << "\n";
      return kExitFailure;
    }
  }
  // Saved and dry runs give 0, or 1 if any warning or error box was shown; a cancelled or failed
  // export gives 3.
  switch (r.status) {
  case ExportResult::Status::Saved:
  case ExportResult::Status::DryRun:
    return box.warnings > 0 ? kExitWarnings : kExitOk;
  case ExportResult::Status::Cancelled:
    std::cerr << "kif-export: cancelled, " << positional[1] << " not written\n";
    return kExitFailure;
  case ExportResult::Status::Failed:
    break;
  }
  std::cerr << "kif-export: " << positional[1] << " not written\n";
  return kExitFailure;
}

int main(int argc, char** argv) {
  // Arrays of a megabyte or more get pages of their own and give them back when freed.
  // Left to itself the allocator raises that bound to the largest block freed so far
  // (the reader frees blocks of tens of megabytes), after which the converter's arrays
  // come from the heap and their freed room stays counted beside the next step's (a
  // 1,000,000-triangle export peaked 12 MiB higher).
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // run() executes inside runMain only after the allocator threshold has been set above.
  return platform::runMain("kif-export", [&] { return run(argc, argv); });
}
