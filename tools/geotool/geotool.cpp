// geotool: .geo and ASC files from the command line, on the editor's own model code.
//
//   geotool info FILE.geo                 objects newest first (as the editor holds them)
//   geotool to-asc IN.geo OUT.asc         export as the editor's "Export ASC File"
//   geotool from-asc IN.asc OUT.geo       import into an empty table and save
//   geotool merge A.geo B.geo OUT.geo     A, then B merged on top, saved
//   geotool box OUT.geo [W H L]           one box as the create dialog makes it (metres)
//
// Exit codes: 0 done, 1 done with warnings, 2 usage, 3 failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "facetor_model/asc_file.h"
#include "facetor_model/dialogs.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/interaction.h"

namespace {

using namespace facetor;

// Goes to stdout for --help and to stderr after a usage error.
constexpr const char* kUsage =
    "usage: geotool COMMAND ...\n"
    "  info FILE.geo               list the objects, newest first: name, vertex and face\n"
    "                              counts, flags, colour, position\n"
    "  to-asc IN.geo OUT.asc       write the objects as ASC text (world coordinates)\n"
    "  from-asc IN.asc OUT.geo     import ASC text into an empty table and save it\n"
    "  merge A.geo B.geo OUT.geo   load A, merge B on top, save the result\n"
    "  box OUT.geo [W H L]         save one box of W x H x L metres (default 4 4 4)\n"
    "  --help, --version           show this text, or the version\n"
    "exit codes: 0 done, 1 done with warnings, 2 usage, 3 failure\n";

// With nullptr only the usage text is printed, as for an empty command line. It returns kExitUsage
// so callers can return it directly.
int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "geotool: %s\n", problem);
  std::fputs(kUsage, stderr);
  return platform::kExitUsage;
}

// Loads a .geo file on top of the table. Returns an exit code (0, 1 or 3).
int load(const std::string& path) {
  // Loaded and Empty both count as success. Damaged and TableFull are partial loads that print how
  // many of the declared objects arrived and give 1. Unreadable and WrongVersion give 3.
  const GeoLoadResult r = loadGeomFileFromPath(path);
  using Status = GeoLoadResult::Status;
  switch (r.status) {
  case Status::Loaded:
  case Status::Empty:
    return platform::kExitOk;
  case Status::Unreadable:
    std::fprintf(stderr, "geotool: cannot read %s\n", r.error.c_str());
    return platform::kExitFailure;
  case Status::WrongVersion:
    std::fprintf(stderr, "geotool: %s: not a version 1 geometry file\n", path.c_str());
    return platform::kExitFailure;
  case Status::Damaged:
    std::fprintf(stderr, "geotool: warning: %s is damaged (%s); loaded %d of %d objects\n",
                 path.c_str(), r.error.c_str(), r.loaded, r.declared);
    return platform::kExitWarnings;
  case Status::TableFull:
    std::fprintf(stderr,
                 "geotool: warning: %s: the object table is full; loaded %d of %d objects\n",
                 path.c_str(), r.loaded, r.declared);
    return platform::kExitWarnings;
  }
  // Reached only for a status value outside the enumerators.
  return platform::kExitFailure;
}

// Writes the whole current table. The status passed in survives a successful save, so a load
// warning still ends the run with 1; a failed write overrides it with 3.
int save(const std::string& path, int status) {
  std::string error;
  if (!writeGeomFile(path, &error)) {
    std::fprintf(stderr, "geotool: cannot save %s\n", error.c_str());
    return platform::kExitFailure;
  }
  std::fprintf(stderr, "geotool: saved %s (%d objects)\n", path.c_str(), geomTool().geomObjInUse);
  return status;
}

// A partial load (status 1) still prints the objects that did load, and returns 1.
int info(const std::string& path) {
  const int status = load(path);
  if (status == platform::kExitFailure) return status;
  std::printf("%s: %d objects\n", path.c_str(), geomTool().geomObjInUse);
  std::printf("%-5s %-24s %8s %8s %6s %-15s %s\n", "slot", "name", "vertices", "faces", "flags",
              "colour", "position");
  // The walk yields slot indices in the table's newest-first order; the slot column is that index,
  // not a rank.
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = geomTool().geomObj[static_cast<std::size_t>(i)];
    char colour[32];
    std::snprintf(colour, sizeof colour, "%d,%d,%d", o.red, o.green, o.blue);
    std::printf("%-5d %-24s %8d %8d 0x%04x %-15s %g %g %g\n", i, o.name, o.numVertex, o.numFaces,
                static_cast<unsigned>(static_cast<std::uint16_t>(o.flags)), colour,
                static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.z));
  }
  return status;
}

int toAsc(const std::string& in, const std::string& out) {
  const int status = load(in);
  if (status == platform::kExitFailure) return status;
  std::string error;
  if (!writeAscFile(out, &error)) {
    std::fprintf(stderr, "geotool: cannot write %s\n", error.c_str());
    return platform::kExitFailure;
  }
  std::fprintf(stderr, "geotool: wrote %s (%d objects)\n", out.c_str(), geomTool().geomObjInUse);
  return status;
}

// Nothing is loaded before the import, so the ASC text fills an empty table. The file is read
// whole, with no size bound.
int fromAsc(const std::string& in, const std::string& out) {
  std::string error;
  const auto bytes = platform::readWholeFile(in, &error);
  if (!bytes) {
    std::fprintf(stderr, "geotool: cannot read %s\n", error.c_str());
    return platform::kExitFailure;
  }
  const AscImportResult r =
      importAscText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  int status = platform::kExitOk;
  // Lines the table could not store are counted but do not stop the save; they only turn the exit
  // code into 1.
  if (r.linesSkipped > 0) {
    std::fprintf(stderr, "geotool: warning: %s: %d lines could not be stored and were skipped\n",
                 in.c_str(), r.linesSkipped);
    status = platform::kExitWarnings;
  }
  return save(out, status);
}

// The whole string must be a number greater than 0 and at most 1e6. "4m" fails at *end, "0" and
// "1e7" fail the range, and !(v > 0) also rejects NaN.
bool parseMetres(const char* text, float& out) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text || *end != '\0' || !(v > 0.0f) || v > 1.0e6f) return false;
  out = v;
  return true;
}

int box(const std::string& out, const std::vector<std::string>& sizes) {
  // Defaults to 4 x 4 x 4. sizes holds either 0 or 3 entries, because run() calls box() only with
  // 1 or 4 arguments.
  float whl[3] = {4.0f, 4.0f, 4.0f};
  for (std::size_t k = 0; k < sizes.size(); ++k)
    if (!parseMetres(sizes[k].c_str(), whl[k]))
      return usage(("not a positive size in metres: " + sizes[k]).c_str());
  // The dialog supplies default fields and comes back empty when no object slot is free.
  auto dialog = openCreateObjectDialog();
  if (!dialog) {
    std::fprintf(stderr, "geotool: no free object slot\n");
    return platform::kExitFailure;
  }
  CreateObjectFields f = dialog->fields;
  f.width = whl[0];
  f.height = whl[1];
  f.length = whl[2];
  f.useDefaultObject = false;
  confirmCreateObject(f);
  return save(out, platform::kExitOk);
}

} // namespace

static int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version are honoured anywhere among the arguments, even after a command.
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    } else if (a == "--version") {
      return platform::printVersion("geotool");
    }
  if (args.empty()) return usage(nullptr);
  platform::ConsoleInteraction console(false, false);
  // The console is handed to the model's hooks before any command runs, so loads and saves start
  // with the hooks already set.
  setGeomToolHooks({nullptr, nullptr, &console, nullptr});
  const std::string& cmd = args[0];
  const std::size_t n = args.size() - 1;
  if (cmd == "info" && n == 1) return info(args[1]);
  if (cmd == "to-asc" && n == 2) return toAsc(args[1], args[2]);
  if (cmd == "from-asc" && n == 2) return fromAsc(args[1], args[2]);
  // A's objects are loaded first and B's go on top. A failure of either stops before anything is
  // saved. std::max keeps the worse code, so a warning (1) from either file makes the result 1.
  if (cmd == "merge" && n == 3) {
    int status = load(args[1]);
    if (status == platform::kExitFailure) return status;
    const int second = load(args[2]);
    if (second == platform::kExitFailure) return second;
    return save(args[3], std::max(status, second));
  }
  // Only one or four arguments are accepted: OUT alone takes the defaults, OUT W H L sets all
  // three sizes, and two or three sizes give a usage error.
  if (cmd == "box" && (n == 1 || n == 4))
    return box(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  return usage(("unknown command or wrong number of arguments: " + cmd).c_str());
}

int main(int argc, char** argv) {
  return platform::runMain("geotool", [&] { return run(argc, argv); });
}
