// geo_file.cpp: .geo load and save, the menu flows around them, the default library.
//
// Sections: record codec | load | save | menu flows | default library.
#include "facetor_model/geo_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"
#include "le_bytes.h"
#include "platform/file_io.h"
#include "platform/interaction.h"
#include "platform/paths.h"
#include "text_format.h"

namespace facetor {

using detail::formatText;

using namespace detail;

namespace {

// Caption of each message box raised through message() below.
constexpr const char* kCaption = "DskFacetor";

// Offsets inside the 352-byte object header.
constexpr std::size_t kOffName = 0;
// The three colour channels are 16-bit fields two bytes apart; bytes 262 and 263 before the
// position are left zero by the encoder.
constexpr std::size_t kOffRed = 256;
constexpr std::size_t kOffGreen = 258;
constexpr std::size_t kOffBlue = 260;
// The position is three consecutive 32-bit floats: x at kOffX, y at kOffX + 4 and z at kOffX + 8.
constexpr std::size_t kOffX = 264;
// Sixteen 32-bit floats, 64 bytes, which end exactly where the counts start at kOffNumVertex.
constexpr std::size_t kOffMatrix = 276;
constexpr std::size_t kOffNumVertex = 340;
// The stored capacities are only a hint to the loader, which bounds them through loadedCapacity.
constexpr std::size_t kOffVertexAllocated = 342;
constexpr std::size_t kOffNumFaces = 344;
constexpr std::size_t kOffFacesAllocated = 346;
// Any header bytes after the flags, up to kGeoObjectHeaderSize, stay zero from the memset in
// encodeObjectHeader.
constexpr std::size_t kOffFlags = 348;

// --- record codec --------------------------------------------------------------------

void encodeObjectHeader(const GEOMOBJ& o, std::uint8_t* p) {
  // Zeroing first gives the gaps between fields a fixed value, so the same object always encodes
  // to the same bytes.
  std::memset(p, 0, kGeoObjectHeaderSize);
  // The whole name field is copied, terminator and trailing bytes included; setGeomObjName and
  // findAvailableGeomObj zero-fill it, so the tail is normally zeros.
  std::memcpy(p + kOffName, o.name, kObjectNameSize);
  storeI16le(p + kOffRed, o.red);
  storeI16le(p + kOffGreen, o.green);
  storeI16le(p + kOffBlue, o.blue);
  storeF32le(p + kOffX, o.x);
  storeF32le(p + kOffX + 4, o.y);
  storeF32le(p + kOffX + 8, o.z);
  // Element k goes to kOffMatrix + 4k, and the loader reads it back in the same order, so the
  // matrix round-trips unchanged.
  for (int k = 0; k < 16; ++k)
    storeF32le(p + kOffMatrix + 4 * static_cast<std::size_t>(k), o.matrix.aElements[k]);
  storeI16le(p + kOffNumVertex, o.numVertex);
  storeI16le(p + kOffVertexAllocated, o.vertexAllocated);
  storeI16le(p + kOffNumFaces, o.numFaces);
  storeI16le(p + kOffFacesAllocated, o.facesAllocated);
  storeI16le(p + kOffFlags, o.flags);
}

// Each vertex takes kGeoVertexSize bytes and all four components, w included, are written. p must
// have room for count vertex records.
void encodeVertices(const point_4* v, int count, std::uint8_t* p) {
  for (int k = 0; k < count; ++k, p += kGeoVertexSize) {
    const float* e = v[k].aElements;
    storeF32le(p, e[0]);
    storeF32le(p + 4, e[1]);
    storeF32le(p + 8, e[2]);
    storeF32le(p + 12, e[3]);
  }
}

// Each face takes kGeoFaceSize bytes: type, numVert, four links and res1 as 32-bit values in bytes
// 0 to 27, then flags and res2 as 16-bit values at 28 and 30.
void encodeFaces(const GEOMFACE* f, int count, std::uint8_t* p) {
  for (int k = 0; k < count; ++k, p += kGeoFaceSize) {
    storeI32le(p, f[k].type);
    storeI32le(p + 4, f[k].numVert);
    for (int l = 0; l < 4; ++l) storeI32le(p + 8 + 4 * static_cast<std::size_t>(l), f[k].links[l]);
    storeI32le(p + 24, f[k].res1);
    storeI16le(p + 28, f[k].flags);
    storeI16le(p + 30, f[k].res2);
  }
}

// Inverse of encodeVertices. The caller must already have checked that count records lie inside
// the input and that v has room for them.
void decodeVertices(const std::uint8_t* p, int count, point_4* v) {
  for (int k = 0; k < count; ++k, p += kGeoVertexSize) {
    float* e = v[k].aElements;
    e[0] = loadF32le(p);
    e[1] = loadF32le(p + 4);
    e[2] = loadF32le(p + 8);
    e[3] = loadF32le(p + 12);
  }
}

// Inverse of encodeFaces, with the same precondition on input length and output room.
void decodeFaces(const std::uint8_t* p, int count, GEOMFACE* f) {
  for (int k = 0; k < count; ++k, p += kGeoFaceSize) {
    f[k].type = loadI32le(p);
    f[k].numVert = loadI32le(p + 4);
    for (int l = 0; l < 4; ++l) f[k].links[l] = loadI32le(p + 8 + 4 * static_cast<std::size_t>(l));
    f[k].res1 = loadI32le(p + 24);
    f[k].flags = loadI16le(p + 28);
    f[k].res2 = loadI16le(p + 30);
  }
}

// Counts are widened to size_t before multiplying, so the product cannot overflow int. Example: 8
// vertices and 6 faces give 8 * kGeoVertexSize + 6 * kGeoFaceSize bytes.
std::size_t recordBodySize(int numVertex, int numFaces) {
  return kGeoVertexSize * static_cast<std::size_t>(numVertex) +
         kGeoFaceSize * static_cast<std::size_t>(numFaces);
}

// The capacity given to a loaded array. The stored capacity is honoured as long as it
// holds the stored count and is one the growth rule could have produced for it; an
// inflated field in a small file cannot make the loader allocate far beyond the data.
int loadedCapacity(int stored, int count, int initial) {
  // The lower bound guarantees the array holds every stored element and is never below the
  // starting capacity.
  const int lower = std::max(count, initial);
  int reachable = initial;
  while (reachable < 2 * count && reachable * 2 <= kMaxGrowCapacity) reachable *= 2;
  const int upper = std::max(lower, reachable);
  return std::clamp(stored, lower, upper);
}

} // namespace

// --- load ----------------------------------------------------------------------------

GeoLoadResult loadGeomBytes(std::span<const std::uint8_t> bytes) {
  GeoLoadResult r;
  using Status = GeoLoadResult::Status;
  // The file header is a 16-bit version followed by a 16-bit object count, both little-endian.
  if (bytes.size() < kGeoFileHeaderSize) {
    r.status = Status::Damaged;
    r.error = "the file is shorter than its 4-byte header";
    return r;
  }
  const std::uint8_t* p = bytes.data();
  const std::int16_t version = loadI16le(p);
  r.declared = loadI16le(p + 2);
  // The version is checked before anything is read or added, so this status leaves the table
  // untouched and carries no error text.
  if (version != 1) {
    r.status = Status::WrongVersion;
    return r;
  }
  // A zero or negative count adds nothing.
  if (r.declared < 1) {
    r.status = Status::Empty;
    return r;
  }
  std::size_t pos = kGeoFileHeaderSize;
  // Loaded objects are added to whatever the table already holds; open and merge differ only in
  // whether resetTool ran first.
  GeomToolState& s = geomTool();
  // Each record is fully checked before a slot is taken. A damaged record therefore leaves the
  // earlier objects in place, with r.loaded counting them.
  for (int rec = 0; rec < r.declared; ++rec) {
    // pos only ever advances by amounts already checked against the remaining length, so it never
    // passes bytes.size() and this subtraction cannot wrap.
    const std::size_t left = bytes.size() - pos;
    if (left < kGeoObjectHeaderSize) {
      r.status = Status::Damaged;
      r.error = "object " + std::to_string(rec + 1) + " is cut short";
      return r;
    }
    const std::uint8_t* h = p + pos;
    const int numVertex = loadI16le(h + kOffNumVertex);
    const int numFaces = loadI16le(h + kOffNumFaces);
    // The counts are signed 16-bit fields. A negative count is rejected here, before it could be
    // widened into a huge size.
    if (numVertex < 0 || numFaces < 0) {
      r.status = Status::Damaged;
      r.error = "object " + std::to_string(rec + 1) + " has a negative vertex or face count";
      return r;
    }
    const std::size_t body = recordBodySize(numVertex, numFaces);
    // The check compares against the bytes that remain rather than computing pos + body, which
    // avoids any overflow in the sum.
    if (left - kGeoObjectHeaderSize < body) {
      r.status = Status::Damaged;
      r.error = "object " + std::to_string(rec + 1) + " is cut short";
      return r;
    }
    // Taking a slot links it as the newest object and gives it a default name and colour; the
    // decoded header overwrites both below.
    const std::int16_t i = findAvailableGeomObj();
    if (i == -1) {
      r.status = Status::TableFull;
      return r;
    }
    GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    const int vCap =
        loadedCapacity(loadI16le(h + kOffVertexAllocated), numVertex, kInitialVertexCapacity);
    const int fCap =
        loadedCapacity(loadI16le(h + kOffFacesAllocated), numFaces, kInitialFaceCapacity);
    // On allocation failure the slot just taken is released again, so the used list and
    // geomObjInUse stay consistent. The failure is reported as TableFull.
    if (!allocGeomObjArrays(o, vCap, fCap)) {
      killActiveGeomObj(i);
      r.status = Status::TableFull;
      return r;
    }
    std::memcpy(o.name, h + kOffName, kObjectNameSize);
    // Example: a 256-byte name with no NUL keeps its first 255 characters.
    o.name[kObjectNameSize - 1] = '\0'; // a name without its NUL is cut at 255 characters
    o.red = loadI16le(h + kOffRed);
    o.green = loadI16le(h + kOffGreen);
    o.blue = loadI16le(h + kOffBlue);
    o.x = loadF32le(h + kOffX);
    o.y = loadF32le(h + kOffX + 4);
    o.z = loadF32le(h + kOffX + 8);
    for (int k = 0; k < 16; ++k)
      o.matrix.aElements[k] = loadF32le(h + kOffMatrix + 4 * static_cast<std::size_t>(k));
    // The counts are assigned only after decoding. allocGeomObjArrays left them at zero, and the
    // capacities come from loadedCapacity rather than from the file.
    o.flags = loadI16le(h + kOffFlags);
    const std::uint8_t* data = h + kGeoObjectHeaderSize;
    decodeVertices(data, numVertex, o.vertexBuffer.get());
    // Face records follow the vertex records directly, with no padding between them.
    decodeFaces(data + kGeoVertexSize * static_cast<std::size_t>(numVertex), numFaces,
                o.faceBuffer.get());
    // These narrowing casts are exact, because both counts were read from 16-bit fields.
    o.numVertex = static_cast<std::int16_t>(numVertex);
    o.numFaces = static_cast<std::int16_t>(numFaces);
    pos += kGeoObjectHeaderSize + body;
    ++r.loaded;
  }
  return r;
}

// Unlike the menu flow, this path shows no message. A read failure becomes Unreadable, carrying
// the platform's error text.
GeoLoadResult loadGeomFileFromPath(const std::filesystem::path& path) {
  std::string error;
  auto bytes = platform::readWholeFile(path, &error);
  if (!bytes) {
    GeoLoadResult r;
    r.status = GeoLoadResult::Status::Unreadable;
    r.error = error;
    return r;
  }
  return loadGeomBytes(*bytes);
}

// --- save ----------------------------------------------------------------------------

std::vector<std::uint8_t> serializeGeomFile() {
  // There are two passes in the same walk order: the first sums the sizes so out is allocated
  // once, and the second fills it.
  GeomToolState& s = geomTool();
  std::size_t total = kGeoFileHeaderSize;
  // geomObjWalk starts at lastGeomObjUsed and follows prev, so the newest object is written first.
  // Loading appends records in file order, which means a save followed by a load reverses the list
  // order.
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    total += kGeoObjectHeaderSize + recordBodySize(o.numVertex, o.numFaces);
  }
  std::vector<std::uint8_t> out(total);
  std::uint8_t* p = out.data();
  storeI16le(p, 1);
  // The header count is geomObjInUse, which matches the number of walked records as long as the
  // counter and the used list agree.
  storeI16le(p + 2, static_cast<std::int16_t>(s.geomObjInUse));
  p += kGeoFileHeaderSize;
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    encodeObjectHeader(o, p);
    p += kGeoObjectHeaderSize;
    encodeVertices(o.vertexBuffer.get(), o.numVertex, p);
    p += kGeoVertexSize * static_cast<std::size_t>(o.numVertex);
    encodeFaces(o.faceBuffer.get(), o.numFaces, p);
    p += kGeoFaceSize * static_cast<std::size_t>(o.numFaces);
  }
  return out;
}

// Produces the same byte layout as serializeGeomFile. The output goes through AtomicFileWriter and
// only becomes the target file at commit.
bool writeGeomFile(const std::filesystem::path& path, std::string* error) {
  GeomToolState& s = geomTool();
  platform::AtomicFileWriter writer;
  if (!writer.open(path, error)) return false;
  // Records are encoded into a reused block and streamed, so a large table is never
  // held twice in memory.
  constexpr std::size_t kBlock = 1u << 20;
  // The block can exceed kBlock by up to one piece before it is flushed, because the size check
  // runs after each append.
  std::vector<std::uint8_t> block;
  block.reserve(kBlock);
  // The block is cleared even when the write fails; the returned flag is what stops further
  // encoding in the loops below.
  auto flush = [&]() {
    const bool ok = writer.write(block);
    block.clear();
    return ok;
  };
  // The returned pointer is valid only until the next append, because resize may reallocate. Each
  // caller uses it immediately.
  auto append = [&](std::size_t n) {
    const std::size_t at = block.size();
    block.resize(at + n);
    return block.data() + at;
  };
  std::uint8_t* h = append(kGeoFileHeaderSize);
  storeI16le(h, 1);
  storeI16le(h + 2, static_cast<std::int16_t>(s.geomObjInUse));
  bool ok = true;
  // This follows the same newest-first prev chain as geomObjWalk, walked directly so that no index
  // vector is built.
  for (std::int16_t i = s.lastGeomObjUsed; i != -1 && ok;
       i = s.geomObj[static_cast<std::size_t>(i)].prev) {
    const GEOMOBJ& o = s.geomObj[static_cast<std::size_t>(i)];
    encodeObjectHeader(o, append(kGeoObjectHeaderSize));
    // Vertices and faces in pieces that fit the block.
    constexpr int kPiece = 4096;
    // Example: 10000 vertices are encoded in pieces of 4096, 4096 and 1808.
    for (int k = 0; k < o.numVertex && ok; k += kPiece) {
      const int n = std::min(kPiece, o.numVertex - k);
      encodeVertices(o.vertexBuffer.get() + k, n,
                     append(kGeoVertexSize * static_cast<std::size_t>(n)));
      if (block.size() >= kBlock) ok = flush();
    }
    for (int k = 0; k < o.numFaces && ok; k += kPiece) {
      const int n = std::min(kPiece, o.numFaces - k);
      encodeFaces(o.faceBuffer.get() + k, n, append(kGeoFaceSize * static_cast<std::size_t>(n)));
      if (block.size() >= kBlock) ok = flush();
    }
    // This catches an object whose header alone pushed the block over the limit, for instance an
    // object with no vertices and no faces.
    if (ok && block.size() >= kBlock) ok = flush();
  }
  // Whatever remains, less than a block, is written here before commit.
  if (ok && !block.empty()) flush();
  // commit() reports a failed write and removes the temporary file.
  if (!writer.commit(error)) return false;
  // The saved marker is set only once commit has succeeded.
  s.gbJustSaved = true;
  return true;
}

// --- menu flows ----------------------------------------------------------------------

namespace {

// Open also offers an all-files filter; save offers only the .GEO filter.
platform::FileDialogRequest geoDialog(bool save) {
  platform::FileDialogRequest req;
  req.title = save ? "Save Geometry Project File" : "Open Geometry Project File";
  req.filters.push_back({"Geometry Project File", "*.GEO"});
  if (!save) req.filters.push_back({"All files...", "*.*"});
  req.initialName = "*.geo";
  req.defaultExtension = "GEO";
  return req;
}

// Without an interaction hook nothing is shown, so callers without a user interface get no
// prompts.
void message(const std::string& text, platform::MessageIcon icon) {
  if (platform::Interaction* ui = geomTool().hooks.interaction)
    ui->messageBox(kCaption, text, icon, platform::MessageButtons::Ok);
}

// A read failure is shown with the file name and the platform's reason. Otherwise the bytes go to
// doActualGeomFileLoad, which appends them to the table.
void loadChosenFile(const std::string& fileName) {
  std::string error;
  auto bytes = platform::readWholeFile(platform::toHostPath(fileName), &error);
  if (!bytes) {
    message(formatText("Unable to open Geometry File %s\n%s", fileName.c_str(), error.c_str()),
            platform::MessageIcon::Warning);
    return;
  }
  doActualGeomFileLoad(*bytes, fileName);
}

} // namespace

// Turns a load result into a user message. Empty, TableFull and Unreadable end with no message at
// all.
void doActualGeomFileLoad(std::span<const std::uint8_t> bytes, const std::string& fileName) {
  const GeoLoadResult r = loadGeomBytes(bytes);
  using Status = GeoLoadResult::Status;
  switch (r.status) {
  case Status::WrongVersion:
    message("Data from different Facetor Version\nUnable to complete load",
            platform::MessageIcon::Warning);
    break;
  case Status::Empty:
  case Status::TableFull:
  case Status::Unreadable:
    break;
  case Status::Damaged:
    // Example: a 5-object file whose third record is cut short reports that 2 of 5 objects were
    // loaded.
    message(formatText("Geometry File %s is damaged (%s).\nOnly %i of %i Objects were loaded.",
                       fileName.c_str(), r.error.c_str(), r.loaded, r.declared),
            platform::MessageIcon::Warning);
    break;
  case Status::Loaded:
    // On success the loop ran once per declared record, so the declared count equals the number
    // loaded.
    message(formatText("Geom File Loaded\n %i Objects", r.declared),
            platform::MessageIcon::Information);
    break;
  }
}

// The tool is reset only after a name has been chosen, so cancelling the dialog keeps the current
// work. resetTool also reloads the default library.
void openGeomFile() {
  platform::Interaction* ui = geomTool().hooks.interaction;
  if (ui == nullptr) return;
  const auto name = ui->openFileName(geoDialog(false));
  if (!name) return;
  resetTool();
  loadChosenFile(*name);
}

// Same dialog as open, but without resetTool, so the file's objects are added after the existing
// ones.
void mergeGeomFile() {
  platform::Interaction* ui = geomTool().hooks.interaction;
  if (ui == nullptr) return;
  const auto name = ui->openFileName(geoDialog(false));
  if (!name) return;
  loadChosenFile(*name);
}

void saveGeomFile() {
  platform::Interaction* ui = geomTool().hooks.interaction;
  if (ui == nullptr) return;
  const auto name = ui->saveFileName(geoDialog(true));
  if (!name) return;
  const std::filesystem::path path = platform::toHostPath(*name);
  std::string error;
  if (!writeGeomFile(path, &error)) {
    message(formatText("Unable to save Geometry File %s\n%s", name->c_str(), error.c_str()),
            platform::MessageIcon::Warning);
    return;
  }
  // The error_code overload does not throw. If it fails, the result is an empty path and the
  // message shows an empty name.
  std::error_code ec;
  const std::string full = std::filesystem::absolute(path, ec).string();
  message(
      formatText("Geometry File %s Saved.\n%i GeomObjects", full.c_str(), geomTool().geomObjInUse),
      platform::MessageIcon::Information);
}

// --- default library -----------------------------------------------------------------

void loadDefaultLibrary() {
  // Clearing first means a failed lookup or read leaves no stale bytes and haveDefaultObjects
  // false.
  GeomToolState& s = geomTool();
  s.pDefaultObjects.clear();
  s.pDefaultObjects.shrink_to_fit();
  s.haveDefaultObjects = false;
  logLine("INFO: Getting default objects file\n");
  const auto path = platform::findDataFile("defaults\\default.geo");
  std::optional<std::vector<std::uint8_t>> bytes;
  // The third argument passes 256 MiB as the read limit; when no path is found, bytes stays empty
  // and the error branch runs.
  if (path) bytes = platform::readWholeFile(*path, nullptr, std::size_t{256} << 20);
  if (!bytes) {
    logLine("ERROR: !! Getting default objects file !!\n");
    return;
  }
  s.pDefaultObjects = std::move(*bytes);
  s.haveDefaultObjects = true;
  char line[96];
  // The size is clamped to the int range before it is cast for %i.
  std::snprintf(line, sizeof line, "INFO: Done get default objects file - (size: %i bytes)\n",
                static_cast<int>(std::min<std::size_t>(s.pDefaultObjects.size(), 0x7fffffff)));
  logLine(line);
}

// Order matters: objects are released before the free list is rebuilt. Selections and the selected
// and Dravik indexes are cleared, and then the library is reloaded.
void resetTool() {
  releaseAllGeomObj();
  initGeomObjList();
  clearSelectionLists();
  geomTool().gSelectedObject = -1;
  geomTool().gDravikObject = -1;
  loadDefaultLibrary();
}

// Releases the objects and the library bytes without rebuilding the free list, so initGeomObjList
// must run before the table is used again.
void shutdownTool() {
  releaseAllGeomObj();
  GeomToolState& s = geomTool();
  s.pDefaultObjects.clear();
  s.pDefaultObjects.shrink_to_fit();
  s.haveDefaultObjects = false;
}

// Rescans the raw library bytes on every call, applying the same length and sign checks as
// loadGeomBytes. It stops quietly at the first bad record and after kMaxDefaultModels entries.
std::vector<DefaultModelRecord> defaultLibraryRecords() {
  const std::vector<std::uint8_t>& b = geomTool().pDefaultObjects;
  std::vector<DefaultModelRecord> out;
  if (b.size() < kGeoFileHeaderSize) return out;
  const int count = loadI16le(b.data() + 2); // the version is not consulted here
  std::size_t pos = kGeoFileHeaderSize;
  // pos stays within b.size(), because it advances only by record sizes that were checked, so the
  // subtractions below cannot wrap.
  for (int k = 0; k < count && k < kMaxDefaultModels; ++k) {
    if (b.size() - pos < kGeoObjectHeaderSize) break;
    const std::uint8_t* h = b.data() + pos;
    const std::int16_t nv = loadI16le(h + kOffNumVertex);
    const std::int16_t nf = loadI16le(h + kOffNumFaces);
    if (nv < 0 || nf < 0) break;
    const std::size_t body = recordBodySize(nv, nf);
    if (b.size() - pos - kGeoObjectHeaderSize < body) break;
    DefaultModelRecord r;
    const auto* nameBytes = reinterpret_cast<const char*>(h + kOffName);
    // The name stops at its first NUL, and never goes past 255 bytes, matching the cut the loader
    // makes.
    r.name.assign(nameBytes, strnlen(nameBytes, kObjectNameSize - 1));
    // offset points at the record's header; the vertex data starts kGeoObjectHeaderSize bytes
    // later.
    r.offset = pos;
    r.numVertex = nv;
    r.numFaces = nf;
    out.push_back(std::move(r));
    pos += kGeoObjectHeaderSize + body;
  }
  return out;
}

// Index lookup rebuilds the full record list on every call. An out-of-range index returns false
// and leaves both vectors untouched.
bool readDefaultLibraryRecord(int index, std::vector<point_4>& vertices,
                              std::vector<GEOMFACE>& faces) {
  const auto records = defaultLibraryRecords();
  if (index < 0 || index >= static_cast<int>(records.size())) return false;
  const DefaultModelRecord& r = records[static_cast<std::size_t>(index)];
  const std::uint8_t* data = geomTool().pDefaultObjects.data() + r.offset + kGeoObjectHeaderSize;
  // Sizing both vectors first gives decodeVertices and decodeFaces the room they require.
  vertices.assign(static_cast<std::size_t>(r.numVertex), point_4{});
  faces.assign(static_cast<std::size_t>(r.numFaces), GEOMFACE{});
  decodeVertices(data, r.numVertex, vertices.data());
  decodeFaces(data + kGeoVertexSize * static_cast<std::size_t>(r.numVertex), r.numFaces,
              faces.data());
  return true;
}

} // namespace facetor
