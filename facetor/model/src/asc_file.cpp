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

// atof: leading blanks, an optional '+', then a decimal number; nothing readable is 0.
inline float parseFloat(const char* p, const char* end, const char** stop = nullptr) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '+') ++p;
  float v = 0.0f;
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

// The three fields k[0]:, k[1]:, k[2]: read after the colon. The exporter's layout
// (blanks, "X:", number, blanks, "Y:" ...) is read in one pass; any other layout falls
// back to searching each field from the colon, which gives the same values whenever
// the one-pass read succeeds (nothing between the fields can contain a key).
template <typename T, typename Parse>
void readFields(const char* colon, const char* end, const char (&k)[3], T (&out)[3], Parse parse) {
  const char* p = colon + 1;
  bool inOrder = true;
  for (int f = 0; f < 3 && inOrder; ++f) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p < 2 || p[0] != k[f] || p[1] != ':') {
      inOrder = false;
      break;
    }
    const char* stop = nullptr;
    out[f] = parse(p + 2, end, &stop);
    p = stop;
  }
  if (inOrder) return;
  for (int f = 0; f < 3; ++f) {
    const char* at = findField(colon, end, k[f]);
    out[f] = at ? parse(at, end, nullptr) : T{};
  }
}

bool startsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// Index text of a "Vertex" (from) or "Face" line: from the given character to the first
// colon. Returns the colon, or null when there is none.
const char* indexColon(const char* line, const char* end) {
  return static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(end - line)));
}

} // namespace

// --- import --------------------------------------------------------------------------

AscImportResult importAscText(std::string_view text) {
  GeomToolState& s = geomTool();
  AscImportResult result;
  std::int16_t current = -1;
  bool skippingObject = false; // the last "Named object:" got no slot
  const char* p = text.data();
  const char* const textEnd = p + text.size();
  while (p < textEnd) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(textEnd - p)));
    const char* lineEnd = nl ? nl : textEnd;
    const char* next = nl ? nl + 1 : textEnd;
    const char* line = p;
    p = next;
    if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
    const std::size_t len = static_cast<std::size_t>(lineEnd - line);
    if (len < 4) continue;

    if (line[0] == 'V') {
      if (!startsWith(line, lineEnd, "Vertex") || startsWith(line, lineEnd, "Vertex list:"))
        continue;
      if (current == -1) {
        if (skippingObject) ++result.linesSkipped;
        continue;
      }
      const char* colon = indexColon(line, lineEnd);
      if (colon == nullptr) {
        ++result.linesSkipped;
        continue;
      }
      const long index = parseIndex(
          line + std::min<std::size_t>(7, static_cast<std::size_t>(colon - line)), colon);
      GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(current)];
      if (index < 0 || index > o.numVertex || index >= kMaxElementCount) {
        ++result.linesSkipped;
        continue;
      }
      float xyz[3];
      readFields(
          colon, lineEnd, {'X', 'Y', 'Z'}, xyz,
          [](const char* a, const char* e, const char** st) { return parseFloat(a, e, st); });
      const float X = xyz[0], Y = xyz[1], Z = xyz[2];
      if (index == o.numVertex) {
        if (index >= o.vertexAllocated && !makeRoomGeomObj(current, 1, 0)) {
          ++result.linesSkipped;
          continue;
        }
        o.numVertex = static_cast<std::int16_t>(index + 1);
      }
      // y and z exchanged: the file carries z up.
      o.vertexBuffer[static_cast<std::size_t>(index)] = point_4{X, Z, Y, 1.0f};
      // The growth rule; an import only ever adds, so only the doubling step can apply.
      if (o.numVertex > o.vertexAllocated / 2) checkVertexFaceListsSizeGeomObj(current);
    } else if (line[0] == 'F') {
      if (!startsWith(line, lineEnd, "Face") || startsWith(line, lineEnd, "Face list:")) continue;
      if (current == -1) {
        if (skippingObject) ++result.linesSkipped;
        continue;
      }
      const char* colon = indexColon(line, lineEnd);
      if (colon == nullptr) {
        ++result.linesSkipped;
        continue;
      }
      const long index = parseIndex(
          line + std::min<std::size_t>(5, static_cast<std::size_t>(colon - line)), colon);
      GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(current)];
      if (index < 0 || index > o.numFaces || index >= kMaxElementCount) {
        ++result.linesSkipped;
        continue;
      }
      long abc[3];
      readFields(
          colon, lineEnd, {'A', 'B', 'C'}, abc,
          [](const char* a, const char* e, const char** st) { return parseIndex(a, e, st); });
      GEOMFACE f;
      f.type = 0;
      f.numVert = 3;
      for (int k = 0; k < 3; ++k) f.links[k] = static_cast<std::int32_t>(abc[k]);
      f.links[3] = -1;
      if (index == o.numFaces) {
        if (index >= o.facesAllocated && !makeRoomGeomObj(current, 0, 1)) {
          ++result.linesSkipped;
          continue;
        }
        o.numFaces = static_cast<std::int16_t>(index + 1);
      }
      o.faceBuffer[static_cast<std::size_t>(index)] = f;
      if (o.numFaces > o.facesAllocated / 2) checkVertexFaceListsSizeGeomObj(current);
    } else if (line[0] == 'N' && startsWith(line, lineEnd, "Named object:")) {
      current = findAvailableGeomObj();
      if (current != -1 && !allocGeomObjArrays(s.geomObj[static_cast<std::size_t>(current)],
                                               kInitialVertexCapacity, kInitialFaceCapacity)) {
        killActiveGeomObj(current);
        current = -1;
      }
      if (current == -1) {
        skippingObject = true;
        ++result.linesSkipped;
        continue;
      }
      skippingObject = false;
      ++result.objectsAdded;
      GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(current)];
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
        if (s.gDravikObject != -1) deleteGeomObj(s.gDravikObject);
        s.gDravikObject = current;
      }
    }
  }
  checkDravikSize();
  return result;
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
