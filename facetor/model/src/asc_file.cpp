// asc_file.cpp: ASC export and import.
//
// Sections: export | line parsing | import | menu flows.
#include "facetor_model/asc_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "platform/file_io.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "text_format.h"

namespace facetor {

using detail::formatText;

namespace {
constexpr const char* kCaption = "DskFacetor";
constexpr std::string_view kEol = "\r\n"; // the format's line end on disk

void appendInt(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "%.6f" of the value promoted to double, independent of the locale.
void appendFixed6(std::string& out, float v) {
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
  if (r.ec == std::errc{}) {
    out.append(buf, r.ptr);
  } else {
    const int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    out.append(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
  }
}

void message(const std::string& text, platform::MessageIcon icon) {
  if (platform::Interaction* ui = geomTool().hooks.interaction)
    ui->messageBox(kCaption, text, icon, platform::MessageButtons::Ok);
}
} // namespace

// --- export --------------------------------------------------------------------------

std::string exportAscText(std::string_view headerPath) {
  GeomToolState& s = geomTool();
  std::string out;
  out.reserve(4096);
  out.append(";").append(kEol);
  out.append("; Auto-generated ASC data from DSK Facetor").append(kEol);
  out.append("; ").append(headerPath).append(kEol);
  out.append(";").append(kEol).append(kEol);
  out.append("Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216").append(kEol);
  std::vector<point_4> world;
  for (std::int16_t i = s.lastGeomObjUsed; i != -1;
       i = s.geomObj[static_cast<std::size_t>(i)].prev) {
    const GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    int triangles = 0;
    for (int f = 0; f < o.numFaces; ++f)
      triangles += o.faceBuffer[static_cast<std::size_t>(f)].numVert == 3 ? 1 : 2;
    out.reserve(out.size() + 64 + static_cast<std::size_t>(o.numVertex) * 64 +
                static_cast<std::size_t>(triangles) * 48);
    out.append(kEol)
        .append("Named object: \"")
        .append(o.name, strnlen(o.name, kObjectNameSize))
        .append("\"")
        .append(kEol);
    out.append("Tri-mesh, Vertices: ");
    appendInt(out, o.numVertex);
    out.append("\tFaces: ");
    appendInt(out, triangles);
    out.append(kEol).append("Vertex list:").append(kEol);
    world.assign(o.vertexBuffer.get(), o.vertexBuffer.get() + o.numVertex);
    updateGeomObjPos(o, world.data(), o.numVertex);
    for (int k = 0; k < o.numVertex; ++k) {
      const float* p = world[static_cast<std::size_t>(k)].aElements;
      out.append("Vertex ");
      appendInt(out, k);
      out.append(":\tX: ");
      appendFixed6(out, p[0]);
      out.append("\tY: ");
      appendFixed6(out, p[2]);
      out.append("\tZ: ");
      appendFixed6(out, p[1]);
      out.append(kEol);
    }
    out.append("Face list:").append(kEol);
    int k = 0;
    auto tri = [&](int a, int b, int c, int ab, int bc, int ca) {
      out.append("Face ");
      appendInt(out, k++);
      out.append(":\tA:");
      appendInt(out, a);
      out.append(" B:");
      appendInt(out, b);
      out.append(" C:");
      appendInt(out, c);
      out.append(" AB:");
      appendInt(out, ab);
      out.append(" BC:");
      appendInt(out, bc);
      out.append(" CA:");
      appendInt(out, ca);
      out.append(kEol);
    };
    for (int f = 0; f < o.numFaces; ++f) {
      const GEOMFACE& face = o.faceBuffer[static_cast<std::size_t>(f)];
      const auto* l = face.links;
      if (face.numVert == 3) {
        tri(l[0], l[1], l[2], 1, 1, 1);
      } else {
        tri(l[0], l[1], l[3], 1, 0, 1);
        tri(l[2], l[3], l[1], 1, 0, 1);
      }
    }
  }
  return out;
}

bool writeAscFile(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  const std::string text = exportAscText(ec ? path.string() : full.string());
  return platform::writeFileAtomic(path, std::string_view{text}, error);
}

// --- line parsing --------------------------------------------------------------------

namespace {

// atoi: leading blanks, an optional sign, digits; no digits reads as 0. Saturates far
// beyond any valid index instead of overflowing. *stop is where the digits end.
inline long parseIndex(const char* p, const char* end, const char** stop = nullptr) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  if (stop) *stop = p;
  return negative ? -v : v;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool isDigit(char c) {
  return static_cast<unsigned>(c - '0') < 10u;
}

// The float of a plain decimal (an optional '-', then digits with at most one '.'
// between digits, 19 digits at most, no exponent), when double arithmetic settles it:
// m / 10^k with m <= 2^53 and k <= 22 is the correctly rounded double of the decimal
// (both operands are exact), and rounding that double to float gives the correctly
// rounded float unless the double lies exactly halfway between two floats. False for
// any other text; from_chars reads it then, and both give the same value.
inline bool parsePlainFloat(const char* p, const char* end, float& out, const char*& stop) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (negative) ++q;
  std::uint64_t m = 0;
  const char* const whole = q;
  while (q < end && isDigit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
  const std::ptrdiff_t wholeDigits = q - whole;
  std::ptrdiff_t fracDigits = 0;
  if (q < end && *q == '.') {
    const char* const frac = ++q;
    while (q < end && isDigit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
    fracDigits = q - frac;
    if (fracDigits == 0) return false;
  }
  if (wholeDigits == 0 || wholeDigits + fracDigits > 19) return false;
  if (q < end && (*q == 'e' || *q == 'E')) return false;
  if (m > (std::uint64_t{1} << 53) || fracDigits > 22) return false;
  const double d = static_cast<double>(m) / kPow10[fracDigits];
  // d is 0 or at least 1e-22, a normal float range: the 29 bits below float precision
  // are exactly 1000...0 at a halfway point.
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if ((bits & 0x1FFFFFFFu) == 0x10000000u) return false;
  const float f = static_cast<float>(d);
  out = negative ? -f : f;
  stop = q;
  return true;
}

// atof: leading blanks, an optional '+', then a decimal number; nothing readable is 0.
inline float parseFloat(const char* p, const char* end, const char** stop = nullptr) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '+') ++p;
  float v = 0.0f;
  const char* plainStop = nullptr;
  if (parsePlainFloat(p, end, v, plainStop)) {
    if (stop) *stop = plainStop;
    return v;
  }
  const auto r = std::from_chars(p, end, v);
  if (stop) *stop = r.ptr;
  if (r.ec == std::errc::result_out_of_range) {
    // Out of float range: atof gives +-HUGE_VAL (inf) or 0; keep the sign's infinity.
    double d = 0.0;
    std::from_chars(p, end, d);
    return static_cast<float>(d);
  }
  return r.ec == std::errc{} ? v : 0.0f;
}

// The text after the first "K:" (K one letter) at or after p, or null.
inline const char* findField(const char* p, const char* end, char key) {
  for (; p + 1 < end; ++p)
    if (p[0] == key && p[1] == ':') return p + 2;
  return nullptr;
}

// The exporter's layout after the colon (blanks, "X:", number, blanks, "Y:" ...) in one
// pass; false when the fields are not in that layout. *stop is where the third number
// ends. Nothing this pass consumes can be a line end, so end may lie beyond the line.
template <typename T, typename Parse>
inline bool readFieldsInOrder(const char* colon, const char* end, const char (&k)[3], T (&out)[3],
                              Parse parse, const char** stop) {
  const char* p = colon + 1;
  for (int f = 0; f < 3; ++f) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p < 2 || p[0] != k[f] || p[1] != ':') return false;
    out[f] = parse(p + 2, end, &p);
  }
  *stop = p;
  return true;
}

// The three fields k[0]:, k[1]:, k[2]: read after the colon of a line ending at end.
// Any layout other than the exporter's falls back to searching each field from the
// colon, which gives the same values whenever the one-pass read succeeds (nothing
// between the fields can contain a key).
template <typename T, typename Parse>
void readFields(const char* colon, const char* end, const char (&k)[3], T (&out)[3], Parse parse) {
  const char* stop = nullptr;
  if (readFieldsInOrder(colon, end, k, out, parse, &stop)) return;
  for (int f = 0; f < 3; ++f) {
    const char* at = findField(colon, end, k[f]);
    out[f] = at ? parse(at, end, nullptr) : T{};
  }
}

// Field readers as types, so the one-pass reads inline them.
struct ReadCoordinate {
  float operator()(const char* a, const char* e, const char** st) const {
    return parseFloat(a, e, st);
  }
};
struct ReadLink {
  long operator()(const char* a, const char* e, const char** st) const {
    return parseIndex(a, e, st);
  }
};

bool startsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Index text of a "Vertex" (from) or "Face" line: from the given character to the first
// colon. Returns the colon, or null when there is none.
const char* indexColon(const char* line, const char* end) {
  return static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(end - line)));
}

// The start of the line after the one p lies in.
inline const char* nextLine(const char* p, const char* end) {
  if (p < end && *p == '\n') return p + 1;
  if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') return p + 2;
  // The rest of an exporter's face line (" AB:1 BC:0 CA:1") is short: scan it in place.
  for (const char* q = p; q < end && q < p + 32; ++q)
    if (*q == '\n') return q + 1;
  const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return nl ? static_cast<const char*>(nl) + 1 : end;
}

} // namespace

// --- import --------------------------------------------------------------------------

namespace {

// The shortest lines that can add an entry ("Vertex:" and "Face:" with their line end),
// which bound how many entries the rest of a text can still add.
constexpr std::ptrdiff_t kShortestVertexLine = 8;
constexpr std::ptrdiff_t kShortestFaceLine = 6;

template <typename T>
bool moveToNewArray(ModelArray<T>& buffer, int count, int length) {
  ModelArray<T> fresh = allocModelArray<T>(static_cast<std::size_t>(length));
  if (!fresh) return false;
  if (count > 0) std::copy_n(buffer.get(), count, fresh.get());
  buffer = std::move(fresh);
  return true;
}

// Reads an ASC text into the table. The object being filled keeps the logical
// capacities (vertexAllocated, facesAllocated) the growth rule gives when entries are
// appended one at a time, and gbJustSaved follows them; the arrays underneath may be
// longer (room >= capacity), reserved once from the counts the "Tri-mesh" line
// announces, so the rule's doublings do not copy. When the object is complete its
// arrays are cut back to the logical capacities, so it ends as the plain rule leaves it.
class AscImporter {
public:
  explicit AscImporter(std::string_view text)
      : s_(geomTool()), begin_(text.data()), end_(text.data() + text.size()) {}

  AscImportResult run() {
    const char* p = begin_;
    while (p < end_) p = line(p);
    finishObject();
    checkDravikSize();
    return result_;
  }

private:
  GEOMOBJ& obj() { return s_.geomObj[static_cast<std::size_t>(current_)]; }

  // Handles the line starting at p; returns the start of the next one.
  const char* line(const char* const p) {
    // The exporter's vertex and face lines, read in one pass without looking for the
    // line end first; any other layout takes the general path below.
    if (p[0] == 'V' && end_ - p > 7 && std::memcmp(p, "Vertex ", 7) == 0) {
      const char* stop = nullptr;
      const long index = parseIndex(p + 7, end_, &stop);
      float xyz[3];
      if (stop < end_ && *stop == ':' &&
          readFieldsInOrder(stop, end_, {'X', 'Y', 'Z'}, xyz, ReadCoordinate{}, &stop)) {
        vertex(index, xyz);
        return nextLine(stop, end_);
      }
    } else if (p[0] == 'F' && end_ - p > 5 && std::memcmp(p, "Face ", 5) == 0) {
      const char* stop = nullptr;
      const long index = parseIndex(p + 5, end_, &stop);
      long abc[3];
      if (stop < end_ && *stop == ':' &&
          readFieldsInOrder(stop, end_, {'A', 'B', 'C'}, abc, ReadLink{}, &stop)) {
        face(index, abc);
        return nextLine(stop, end_);
      }
    }

    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end_ - p)));
    const char* lineEnd = nl ? nl : end_;
    const char* const next = nl ? nl + 1 : end_;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const std::size_t len = static_cast<std::size_t>(lineEnd - p);
    if (len < 4) return next;

    if (p[0] == 'V') {
      if (!startsWith(p, lineEnd, "Vertex") || startsWith(p, lineEnd, "Vertex list:")) return next;
      const char* colon = indexColon(p, lineEnd);
      if (colon == nullptr) {
        if (current_ != -1 || skippingObject_) ++result_.linesSkipped;
        return next;
      }
      const long index =
          parseIndex(p + std::min<std::size_t>(7, static_cast<std::size_t>(colon - p)), colon);
      float xyz[3];
      readFields(colon, lineEnd, {'X', 'Y', 'Z'}, xyz, ReadCoordinate{});
      vertex(index, xyz);
    } else if (p[0] == 'F') {
      if (!startsWith(p, lineEnd, "Face") || startsWith(p, lineEnd, "Face list:")) return next;
      const char* colon = indexColon(p, lineEnd);
      if (colon == nullptr) {
        if (current_ != -1 || skippingObject_) ++result_.linesSkipped;
        return next;
      }
      const long index =
          parseIndex(p + std::min<std::size_t>(5, static_cast<std::size_t>(colon - p)), colon);
      long abc[3];
      readFields(colon, lineEnd, {'A', 'B', 'C'}, abc, ReadLink{});
      face(index, abc);
    } else if (p[0] == 'N' && startsWith(p, lineEnd, "Named object:")) {
      namedObject(p, len);
    } else if (p[0] == 'T' && startsWith(p, lineEnd, "Tri-mesh, Vertices:")) {
      reserveAnnounced(p, lineEnd, next);
    }
    return next;
  }

  void vertex(long index, const float (&xyz)[3]) {
    if (current_ == -1) {
      if (skippingObject_) ++result_.linesSkipped;
      return;
    }
    GEOMOBJ& o = obj();
    if (index < 0 || index > o.numVertex || index >= kMaxElementCount) {
      ++result_.linesSkipped;
      return;
    }
    if (index == o.numVertex) {
      if (index >= o.vertexAllocated) {
        if (!makeRoomGeomObj(current_, 1, 0)) {
          ++result_.linesSkipped;
          return;
        }
        vertexRoom_ = o.vertexAllocated; // makeRoomGeomObj made an array of that length
      }
      o.numVertex = static_cast<std::int16_t>(index + 1);
    }
    // y and z exchanged: the file carries z up.
    o.vertexBuffer[static_cast<std::size_t>(index)] = point_4{xyz[0], xyz[2], xyz[1], 1.0f};
    if (o.numVertex > o.vertexAllocated / 2) growthRule();
  }

  void face(long index, const long (&abc)[3]) {
    if (current_ == -1) {
      if (skippingObject_) ++result_.linesSkipped;
      return;
    }
    GEOMOBJ& o = obj();
    if (index < 0 || index > o.numFaces || index >= kMaxElementCount) {
      ++result_.linesSkipped;
      return;
    }
    if (index == o.numFaces) {
      if (index >= o.facesAllocated) {
        if (!makeRoomGeomObj(current_, 0, 1)) {
          ++result_.linesSkipped;
          return;
        }
        faceRoom_ = o.facesAllocated;
      }
      o.numFaces = static_cast<std::int16_t>(index + 1);
    }
    GEOMFACE f;
    f.type = 0;
    f.numVert = 3;
    for (int k = 0; k < 3; ++k) f.links[k] = static_cast<std::int32_t>(abc[k]);
    f.links[3] = -1;
    o.faceBuffer[static_cast<std::size_t>(index)] = f;
    if (o.numFaces > o.facesAllocated / 2) growthRule();
  }

  void namedObject(const char* line, std::size_t len) {
    finishObject();
    current_ = findAvailableGeomObj();
    if (current_ != -1 &&
        !allocGeomObjArrays(obj(), kInitialVertexCapacity, kInitialFaceCapacity)) {
      killActiveGeomObj(current_);
      current_ = -1;
    }
    if (current_ == -1) {
      skippingObject_ = true;
      ++result_.linesSkipped;
      return;
    }
    skippingObject_ = false;
    vertexRoom_ = kInitialVertexCapacity;
    faceRoom_ = kInitialFaceCapacity;
    ++result_.objectsAdded;
    GEOMOBJ& o = obj();
    // The name sits between `Named object: "` (15 characters) and the closing quote.
    if (len >= 16) {
      std::size_t nameEnd = len;
      if (line[len - 1] == '"') --nameEnd;
      setGeomObjName(o, std::string_view(line + 15, nameEnd - 15));
    }
    nextAutoColour(o);
    o.x = o.y = o.z = 0.0f;
    o.matrix.init();
    o.flags = 0;
    if (std::strncmp(o.name, "dravik", 6) == 0) {
      message("Got a new dravik object", platform::MessageIcon::Information);
      if (s_.gDravikObject != -1) deleteGeomObj(s_.gDravikObject);
      s_.gDravikObject = current_;
    }
  }

  // One step of the growth rule over both arrays, as checkVertexFaceListsSizeGeomObj
  // takes it; a capacity within the room changes without a copy.
  void growthRule() {
    GEOMOBJ& o = obj();
    step(o.vertexBuffer, o.vertexAllocated, vertexRoom_, o.numVertex, kInitialVertexCapacity);
    step(o.faceBuffer, o.facesAllocated, faceRoom_, o.numFaces, kInitialFaceCapacity);
  }

  template <typename T>
  void step(ModelArray<T>& buffer, std::int16_t& capacity, int& room, int count, int initial) {
    const int cap = capacity;
    int target = cap;
    if (count > cap / 2) {
      if (cap > 0 && cap * 2 <= kMaxGrowCapacity) target = cap * 2;
    } else if (cap > initial && count < cap / 4) {
      target = cap / 2;
    }
    if (target == cap) return;
    if (target > room) {
      if (!moveToNewArray(buffer, count, target)) return; // a failed step changes nothing
      room = target;
    }
    capacity = static_cast<std::int16_t>(target);
    noteGeomChanged();
  }

  // "Tri-mesh, Vertices: N\tFaces: M": makes the arrays underneath as long as the growth
  // rule will make them for N vertices and M faces. The counts are only a hint: they are
  // bounded by what the rest of the text can still add, and nothing else reads them.
  void reserveAnnounced(const char* line, const char* lineEnd, const char* next) {
    if (current_ == -1) return;
    const char* stop = nullptr;
    const long vertices = parseIndex(line + 19, lineEnd, &stop);
    const std::string_view rest(stop, static_cast<std::size_t>(lineEnd - stop));
    const std::size_t at = rest.find("Faces:");
    const long faces = at == std::string_view::npos ? 0 : parseIndex(stop + at + 6, lineEnd);
    const std::ptrdiff_t remaining = end_ - next;
    GEOMOBJ& o = obj();
    reserve(o.vertexBuffer, o.vertexAllocated, vertexRoom_, o.numVertex, vertices,
            remaining / kShortestVertexLine + 1);
    reserve(o.faceBuffer, o.facesAllocated, faceRoom_, o.numFaces, faces,
            remaining / kShortestFaceLine + 1);
  }

  template <typename T>
  void reserve(ModelArray<T>& buffer, int capacity, int& room, int count, long announced,
               std::ptrdiff_t addable) {
    const long wanted = std::min<long>(
        announced, static_cast<long>(std::min<std::ptrdiff_t>(
                       count + addable, static_cast<std::ptrdiff_t>(kMaxElementCount))));
    int cap = capacity;
    while (wanted > cap / 2 && cap > 0 && cap * 2 <= kMaxGrowCapacity) cap *= 2;
    if (cap > room && moveToNewArray(buffer, count, cap)) room = cap;
  }

  // Cuts the arrays of the object just read back to its logical capacities.
  void finishObject() {
    if (current_ == -1) return;
    GEOMOBJ& o = obj();
    trim(o.vertexBuffer, o.vertexAllocated, vertexRoom_);
    trim(o.faceBuffer, o.facesAllocated, faceRoom_);
  }

  template <typename T>
  static void trim(ModelArray<T>& buffer, int capacity, int& room) {
    if (room <= capacity) return;
    void* shorter = std::realloc(buffer.get(), static_cast<std::size_t>(capacity) * sizeof(T));
    if (shorter == nullptr) return; // the longer array stays valid
    (void)buffer.release();
    buffer.reset(static_cast<T*>(shorter));
    room = capacity;
  }

  GeomToolState& s_;
  const char* const begin_;
  const char* const end_;
  AscImportResult result_;
  std::int16_t current_ = -1;
  bool skippingObject_ = false; // the last "Named object:" got no slot
  int vertexRoom_ = 0;          // entries the current object's arrays hold
  int faceRoom_ = 0;
};

} // namespace

AscImportResult importAscText(std::string_view text) {
  return AscImporter(text).run();
}

// --- menu flows ----------------------------------------------------------------------

namespace {
platform::FileDialogRequest ascDialog(bool save) {
  platform::FileDialogRequest req;
  req.title = save ? "Export Geometry Data" : "Import Geometry Data";
  req.filters.push_back({save ? "Exported Geometry Data" : "Imported Geometry Data", "*.asc"});
  req.initialName = "*.asc";
  req.defaultExtension = "ASC";
  return req;
}

} // namespace

void exportAscFile() {
  platform::Interaction* ui = geomTool().hooks.interaction;
  if (ui == nullptr) return;
  const auto name = ui->saveFileName(ascDialog(true));
  if (!name) return;
  std::string error;
  if (!writeAscFile(platform::toHostPath(*name), &error)) {
    message(formatText("Unable to export ASC File %s\n%s", name->c_str(), error.c_str()),
            platform::MessageIcon::Warning);
    return;
  }
  message(formatText("Exported ASC File %s Saved.", name->c_str()),
          platform::MessageIcon::Information);
}

bool importAscFileFromPath(const std::string& fileName, AscImportResult* result) {
  auto bytes = platform::readWholeFile(platform::toHostPath(fileName));
  if (!bytes) {
    message("Can't open the selected input file", platform::MessageIcon::Information);
    checkDravikSize();
    return false;
  }
  const AscImportResult r =
      importAscText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  message(formatText("Imported ASC File %s.", fileName.c_str()),
          platform::MessageIcon::Information);
  if (r.linesSkipped > 0) {
    message(formatText("%i lines of ASC File %s could not be stored and were skipped.",
                       r.linesSkipped, fileName.c_str()),
            platform::MessageIcon::Warning);
  }
  if (result) *result = r;
  return true;
}

void importAscFile() {
  platform::Interaction* ui = geomTool().hooks.interaction;
  if (ui == nullptr) {
    checkDravikSize();
    return;
  }
  const auto name = ui->openFileName(ascDialog(false));
  if (!name) {
    checkDravikSize();
    return;
  }
  importAscFileFromPath(*name);
}

} // namespace facetor
