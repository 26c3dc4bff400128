// obkedit-run: loads libobkedit.so with dlopen, builds one record from JSON, calls the
// record's edit_* function and prints the record after the call as JSON. With
// --answers the dialog is driven by a script instead of a person.
#include "obkedit.h"

#include "platform/cli.h"
#include "platform/file_io.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

using platform::kExitFailure;
using platform::kExitOk;
using platform::kExitUsage;
using platform::kExitWarnings;

namespace {

// Drives one libobkedit dialog from the command line. main parses the arguments and picks a Kind
// from kinds(). It then zero-fills a byte buffer of that record's size, and buildRecord writes the
// JSON values into it at each Field's offset. The library is found by loadLibrary and reached only
// through dlsym, and its entry point is called with the buffer as the record. recordJson then
// reads the same offsets back into JSON on stdout, and any script log goes to stderr. TextPtr
// fields point into the texts vector, which must outlive the call.
const char* kUsage =
    "usage: obkedit-run KIND [--record FILE.json] [--answers SCRIPT] [--view-only]\n"
    "                        [--library PATH]\n"
    "\n"
    "Opens the property dialog of one placed object through libobkedit.so, as a level\n"
    "editor does, and prints the record after the dialog closes as JSON on stdout.\n"
    "\n"
    "KIND: simple_object dsk_bad_guy x4_bad_guy generator light_fx sound tombrel_sound\n"
    "      tombrel_inanimate tombrel_pickup\n"
    "  --record FILE.json  the record's fields (missing fields are 0; texts are strings)\n"
    "  --answers SCRIPT    answer the dialog from SCRIPT instead of showing it to a person;\n"
    "                      what the script saw (messages, controls) goes to stderr\n"
    "  --view-only         light_fx: open for viewing, with OK disabled\n"
    "  --library PATH      the library to load (default: $OBKEDIT_LIBRARY, beside this\n"
    "                      program, ../lib, then the system's search path)\n"
    "\n"
    "Exit status: 0 done, 1 the script had problems, 2 usage, 3 failure.\n";

// How a field is stored: I32, U32 and F32 as four host-order bytes, I8x4 as four single bytes,
// Text256 as an inline 256-byte char array, and TextPtr as a pointer-sized char* slot.
enum class Type { I32, U32, F32, I8x4, Text256, TextPtr };
struct Field {
  const char* name;
  std::size_t offset;
  Type type;
};
// name is the KIND argument, symbol is the exported function looked up with dlsym, and size is the
// buffer length; fields lists every key the JSON may set and recordJson prints.
struct Kind {
  const char* name;
  const char* symbol;
  std::size_t size;
  std::vector<Field> fields;
};

// Stringizes the member, so the JSON key is exactly the C field name, and takes the offset from
// offsetof, so the table follows the header's layout; F(LightFxRecord, fade_up, U32) gives
// {"fade_up", 8, Type::U32}.
#define F(rec, member, type)                                                                       \
  Field {                                                                                          \
#member, offsetof(rec, member), Type::type                                                     \
  }

// Built once, on first use, as a function-local static, so the Kind pointer main keeps into it
// stays valid for the whole run.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"simple_object",
       "edit_simple_object",
       sizeof(SimpleObjectRecord),
       {F(SimpleObjectRecord, type, I32), F(SimpleObjectRecord, extra, I32),
        F(SimpleObjectRecord, kind, I32), F(SimpleObjectRecord, flags, U32),
        F(SimpleObjectRecord, values, U32), F(SimpleObjectRecord, explosion, I32),
        F(SimpleObjectRecord, game, I32), F(SimpleObjectRecord, destruction, I32)}},
      {"dsk_bad_guy",
       "edit_dsk_bad_guy",
       sizeof(DskBadGuyRecord),
       {F(DskBadGuyRecord, type, I32), F(DskBadGuyRecord, extra, I32),
        F(DskBadGuyRecord, name_index, I32), F(DskBadGuyRecord, flags, U32),
        F(DskBadGuyRecord, value1, I32), F(DskBadGuyRecord, value2, I32),
        F(DskBadGuyRecord, name_prefix, TextPtr)}},
      {"x4_bad_guy",
       "edit_x4_bad_guy",
       sizeof(X4BadGuyRecord),
       {F(X4BadGuyRecord, type, I32), F(X4BadGuyRecord, subtype, I32),
        F(X4BadGuyRecord, texture_id, I32), F(X4BadGuyRecord, flags, U32),
        F(X4BadGuyRecord, distance, I32), F(X4BadGuyRecord, objective, U32)}},
      {"generator",
       "edit_generator",
       sizeof(GeneratorRecord),
       {F(GeneratorRecord, flags, U32), F(GeneratorRecord, marine_burst_rifle, I32),
        F(GeneratorRecord, marine_flamer, I32), F(GeneratorRecord, marine_trackergun, I32),
        F(GeneratorRecord, marine_lancer, I32), F(GeneratorRecord, marine_grenade, I32),
        F(GeneratorRecord, marine_minigun, I32), F(GeneratorRecord, civ_shotgun, I32),
        F(GeneratorRecord, civ_pistol, I32), F(GeneratorRecord, civ_flamer, I32),
        F(GeneratorRecord, civ_unarmed, I32), F(GeneratorRecord, civ_molotov, I32),
        F(GeneratorRecord, vorn, I32), F(GeneratorRecord, kethvorn, I32),
        F(GeneratorRecord, vornwarden, I32), F(GeneratorRecord, initial_rate, I32),
        F(GeneratorRecord, rate_increase, I32), F(GeneratorRecord, marine_pistol, I32),
        F(GeneratorRecord, max_npcs, I32)}},
      {"light_fx",
       "edit_light_fx",
       sizeof(LightFxRecord),
       {F(LightFxRecord, type, I32), F(LightFxRecord, default_state, I32),
        F(LightFxRecord, fade_up, U32), F(LightFxRecord, fade_down, U32),
        F(LightFxRecord, after_up, U32), F(LightFxRecord, after_down, U32)}},
      {"sound",
       "edit_sound",
       sizeof(SoundRecord),
       {F(SoundRecord, file, Text256), F(SoundRecord, inner_range, F32),
        F(SoundRecord, outer_range, F32), F(SoundRecord, pitch, F32), F(SoundRecord, volume, F32),
        F(SoundRecord, flags, U32), F(SoundRecord, flag_mask, U32),
        F(SoundRecord, directory, TextPtr), F(SoundRecord, probability, I32)}},
      {"tombrel_sound",
       "edit_tombrel_sound",
       sizeof(TombrelSoundRecord),
       {F(TombrelSoundRecord, directory, TextPtr), F(TombrelSoundRecord, file, Text256),
        F(TombrelSoundRecord, inner_range, F32), F(TombrelSoundRecord, outer_range, F32),
        F(TombrelSoundRecord, pitch_min, F32), F(TombrelSoundRecord, pitch_max, F32),
        F(TombrelSoundRecord, volume_min, F32), F(TombrelSoundRecord, volume_max, F32),
        F(TombrelSoundRecord, restart_min, I32), F(TombrelSoundRecord, restart_max, I32),
        F(TombrelSoundRecord, fade_rate, I32), F(TombrelSoundRecord, playing, I32),
        F(TombrelSoundRecord, looped, I32), F(TombrelSoundRecord, random, I32),
        F(TombrelSoundRecord, circle, I32), F(TombrelSoundRecord, approach, I32),
        F(TombrelSoundRecord, flat, I32), F(TombrelSoundRecord, external, I32)}},
      {"tombrel_inanimate",
       "edit_tombrel_inanimate",
       sizeof(InanimateRecord),
       {F(InanimateRecord, destruction, I32), F(InanimateRecord, health, I32),
        F(InanimateRecord, pickups, I8x4)}},
      {"tombrel_pickup",
       "edit_tombrel_pickup",
       sizeof(PickupRecord),
       {F(PickupRecord, type, I32), F(PickupRecord, starts_inactive, I32)}},
  };
  return all;
}
#undef F

int usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "obkedit-run: " << problem << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}

int fail(const std::string& what) {
  std::cerr << "obkedit-run: " << what << "\n";
  return kExitFailure;
}

bool integerIn(const QJsonValue& v, double lo, double hi, double& out) {
  if (!v.isDouble()) return false;
  out = v.toDouble();
  return std::isfinite(out) && out == std::floor(out) && out >= lo && out <= hi;
}

// Fills bytes from the JSON object; texts are kept in texts (stable storage).
bool buildRecord(const Kind& kind, const QJsonObject& json, std::vector<std::uint8_t>& bytes,
                 std::vector<std::string>& texts, std::string& error) {
  // Every key is checked before any byte is written, so a misspelt field is an error rather than
  // silently left at 0.
  for (auto it = json.begin(); it != json.end(); ++it) {
    bool known = false;
    for (const Field& f : kind.fields) known = known || it.key() == QLatin1String(f.name);
    if (!known) {
      error = "unknown field \"" + it.key().toStdString() + "\" for " + kind.name;
      return false;
    }
  }
  // At most one text is pushed per field, so this capacity means push_back never reallocates; a
  // reallocation would move short strings held inline and leave earlier c_str() pointers in the
  // buffer dangling.
  texts.reserve(kind.fields.size()); // pointers into texts must stay valid
  for (const Field& f : kind.fields) {
    const QJsonValue v = json.value(QLatin1String(f.name));
    // A field absent from the JSON keeps the zero that main filled the buffer with.
    if (v.isUndefined()) continue;
    std::uint8_t* at = bytes.data() + f.offset;
    double d = 0;
    const std::string bad = std::string("field \"") + f.name + "\" ";
    switch (f.type) {
    case Type::I32:
      // Both bounds are exact in a double, so after this check the cast below cannot overflow.
      if (!integerIn(v, INT32_MIN, INT32_MAX, d))
        return error = bad + "must be a 32-bit integer", false;
      {
        const auto x = static_cast<std::int32_t>(d);
        std::memcpy(at, &x, 4);
      }
      break;
    case Type::U32:
      if (!integerIn(v, 0, UINT32_MAX, d))
        return error = bad + "must be an unsigned 32-bit integer", false;
      {
        const auto x = static_cast<std::uint32_t>(d);
        std::memcpy(at, &x, 4);
      }
      break;
    case Type::F32: {
      if (!v.isDouble()) return error = bad + "must be a number", false;
      // Any JSON number is accepted and narrowed to the nearest float; no range check is made
      // here.
      const auto x = static_cast<float>(v.toDouble());
      std::memcpy(at, &x, 4);
      break;
    }
    case Type::I8x4: {
      const auto array = v.toArray();
      // toArray on a non-array yields an empty array, hence the isArray test; fewer than four
      // entries leave the rest 0, and -1 and 255 both store 0xFF.
      if (!v.isArray() || array.size() > 4) return error = bad + "must be up to 4 numbers", false;
      for (qsizetype i = 0; i < array.size(); ++i) {
        if (!integerIn(array[i], -128, 255, d))
          return error = bad + "holds bytes (-128 to 255)", false;
        at[i] = static_cast<std::uint8_t>(static_cast<int>(d) & 0xFF);
      }
      break;
    }
    case Type::Text256: {
      const QByteArray text = v.toString().toUtf8();
      // Capping at 255 bytes leaves at least the last of the 256 zero-filled bytes untouched, so
      // the copied text stays NUL-terminated.
      if (!v.isString() || text.size() > 255)
        return error = bad + "must be a text of at most 255 bytes", false;
      std::memcpy(at, text.constData(), static_cast<std::size_t>(text.size()));
      break;
    }
    case Type::TextPtr: {
      // null leaves the slot as the zero bytes it started with.
      if (v.isNull()) break;
      if (!v.isString()) return error = bad + "must be a text or null", false;
      texts.push_back(v.toString().toStdString());
      const char* p = texts.back().c_str();
      // Every field is written through memcpy rather than through a cast pointer, so no typed
      // pointer into the byte buffer is ever formed.
      std::memcpy(at, &p, sizeof p);
      break;
    }
    }
  }
  return true;
}

// Prints every field of the kind, including those the input never set. U32 goes out as qint64, so
// 2147483648 (OBK_FLAG_START_INACTIVE) prints positive. Bytes print signed, so an input of 255
// comes back as -1. strnlen stops at 256 if the array has no NUL.
QJsonObject recordJson(const Kind& kind, const std::vector<std::uint8_t>& bytes) {
  QJsonObject out;
  for (const Field& f : kind.fields) {
    const std::uint8_t* at = bytes.data() + f.offset;
    switch (f.type) {
    case Type::I32: {
      std::int32_t x;
      std::memcpy(&x, at, 4);
      out.insert(QLatin1String(f.name), x);
      break;
    }
    case Type::U32: {
      std::uint32_t x;
      std::memcpy(&x, at, 4);
      out.insert(QLatin1String(f.name), static_cast<qint64>(x));
      break;
    }
    case Type::F32: {
      float x;
      std::memcpy(&x, at, 4);
      out.insert(QLatin1String(f.name), static_cast<double>(x));
      break;
    }
    case Type::I8x4: {
      QJsonArray a;
      for (int i = 0; i < 4; ++i) a.append(static_cast<std::int8_t>(at[i]));
      out.insert(QLatin1String(f.name), a);
      break;
    }
    case Type::Text256:
      out.insert(QLatin1String(f.name),
                 QString::fromUtf8(
                     reinterpret_cast<const char*>(at),
                     static_cast<qsizetype>(strnlen(reinterpret_cast<const char*>(at), 256))));
      break;
    case Type::TextPtr: {
      const char* p;
      std::memcpy(&p, at, sizeof p);
      // Reads the pointer the slot holds after the call and prints its text, or null when it is
      // null.
      out.insert(QLatin1String(f.name), p ? QJsonValue(QString::fromUtf8(p)) : QJsonValue());
      break;
    }
    }
  }
  return out;
}

// Returns an empty path when /proc/self/exe cannot be read, which drops the two candidates beside
// the program.
std::filesystem::path selfDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// With --library only that path is tried. Otherwise the order is $OBKEDIT_LIBRARY, beside the
// program, ../lib, the build directory, and then the bare name for dlopen's own search. Each
// failure is appended to tried for the error message.
void* loadLibrary(const std::string& explicitPath, std::string& tried) {
  std::vector<std::string> candidates;
  if (!explicitPath.empty()) {
    candidates.push_back(explicitPath);
  } else {
    if (const char* env = std::getenv("OBKEDIT_LIBRARY"); env && *env) candidates.push_back(env);
    const auto dir = selfDir();
    if (!dir.empty()) {
      candidates.push_back((dir / "libobkedit.so").string());
      candidates.push_back((dir / ".." / "lib" / "libobkedit.so").string());
    }
    candidates.push_back(std::string(OBKEDIT_BUILD_DIR) + "/libobkedit.so");
    candidates.push_back("libobkedit.so");
  }
  for (const auto& c : candidates) {
    // A path with a slash that does not exist is skipped without a note, so tried lists only files
    // dlopen actually rejected.
    if (c.find('/') != std::string::npos && !std::filesystem::exists(c)) continue;
    // RTLD_NOW reports missing symbols here rather than at the first call; RTLD_LOCAL keeps the
    // library's symbols out of the global namespace, so they are reached only through dlsym.
    if (void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    const char* why = dlerror();
    tried += "\n  " + c + ": " + (why ? why : "cannot be loaded");
  }
  return nullptr;
}

} // namespace

// Options may come before or after KIND. The value lambda takes the next argument even when it
// starts with '-', so "--record --answers" reads a file named --answers.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string kindName, recordFile, answersFile, libraryPath;
  bool viewOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitOk;
    } else if (a == "--version") {
      std::cout << "obkedit-run " << OBKEDIT_VERSION << "\n";
      return kExitOk;
    } else if (a == "--record") {
      if (!value(recordFile)) return usage("--record needs a file");
    } else if (a == "--answers") {
      if (!value(answersFile)) return usage("--answers needs a file");
    } else if (a == "--library") {
      if (!value(libraryPath)) return usage("--library needs a path");
    } else if (a == "--view-only") {
      viewOnly = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (kindName.empty()) {
      kindName = a;
    } else {
      return usage("one KIND only");
    }
  }
  if (kindName.empty()) return usage("KIND is missing");
  const Kind* kind = nullptr;
  for (const Kind& k : kinds())
    if (kindName == k.name) kind = &k;
  if (!kind) return usage("unknown KIND " + kindName);

  std::vector<std::uint8_t> bytes(kind->size, 0);
  std::vector<std::string> texts;
  if (!recordFile.empty()) {
    std::string error;
    // Both input files are refused above 1 MiB (1u << 20 bytes).
    const auto data = platform::readWholeFile(recordFile, &error, 1u << 20);
    if (!data) return fail(error);
    QJsonParseError parseError{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data->data()),
                                           static_cast<qsizetype>(data->size())),
                                &parseError);
    // parseError.error is non-zero only when parsing failed; valid JSON that is not an object,
    // such as an array, is reported without the byte detail.
    if (!doc.isObject())
      return fail(recordFile + ": not a JSON object" +
                  (parseError.error ? " (" + parseError.errorString().toStdString() + " at byte " +
                                          std::to_string(parseError.offset) + ")"
                                    : std::string()));
    if (!buildRecord(*kind, doc.object(), bytes, texts, error))
      return fail(recordFile + ": " + error);
  }
  std::string script;
  if (!answersFile.empty()) {
    std::string error;
    const auto data = platform::readWholeFile(answersFile, &error, 1u << 20);
    if (!data) return fail(error);
    script.assign(data->begin(), data->end());
  }

  std::string tried;
  void* lib = loadLibrary(libraryPath, tried);
  if (!lib) return fail("cannot load libobkedit.so:" + tried);
  using SetAnswers = int (*)(const char*);
  using AnswersLog = const char* (*)();
  auto setAnswers = reinterpret_cast<SetAnswers>(dlsym(lib, "obkedit_set_answers"));
  auto answersLog = reinterpret_cast<AnswersLog>(dlsym(lib, "obkedit_answers_log"));
  void* entry = dlsym(lib, kind->symbol);
  // The answers functions are required even without --answers, so a library lacking them is
  // refused for every kind.
  if (!entry || !setAnswers || !answersLog)
    return fail(std::string("the library lacks ") + kind->symbol);

  // The script must be set before the call, because the library runs it on the next edit_* call
  // and then forgets it.
  if (!answersFile.empty() && setAnswers(script.c_str()) != 0)
    return fail(answersFile + ": " + answersLog());

  void* record = bytes.data();
  // Only edit_light_fx takes a second argument; any non-null pointer enables OK, so the address of
  // a static int is enough and its value is never read here.
  if (kindName == "light_fx") {
    static const int enable = 1;
    reinterpret_cast<void (*)(void*, const void*)>(entry)(record, viewOnly ? nullptr : &enable);
  } else {
    reinterpret_cast<void (*)(void*)>(entry)(record);
  }

  using LastShown = int (*)();
  auto lastShown = reinterpret_cast<LastShown>(dlsym(lib, "obkedit_last_call_shown"));
  // A library without obkedit_last_call_shown is taken to have shown the dialog.
  if (lastShown && !lastShown())
    return fail("the dialog could not be shown; the record is unchanged");
  // Copied now because the log is valid only until the next edit_* or obkedit_set_answers call.
  std::string log = answersFile.empty() ? std::string() : std::string(answersLog());
  std::cerr << log;
  std::cout
      << QJsonDocument(recordJson(*kind, bytes)).toJson(QJsonDocument::Indented).toStdString();
  // A script line that could not be carried out is a warning.
  const bool problems = log.find("line ") != std::string::npos;
  return problems ? kExitWarnings : kExitOk;
}
