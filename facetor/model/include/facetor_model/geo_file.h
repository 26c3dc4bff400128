// geo_file.h: the .geo project format (Open, Merge, Save) and the default shape library.
//
// Layout, all little-endian: a 4-byte header (int16 version = 1, int16 object count),
// then per object a 352-byte header, numVertex vertices of 16 bytes (x, y, z, w floats)
// and numFaces faces of 32 bytes. Objects are written newest first and each loaded
// record becomes the newest object, so a save and a load reverse the object order.
//
// The core functions work on bytes and paths and report through their result; the
// flows named after the menu commands (openGeomFile ...) add the file dialogs and the
// message boxes, captioned "DskFacetor", through the Interaction hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "facetor_model/geom_types.h"

namespace facetor {

inline constexpr std::size_t kGeoFileHeaderSize = 4;
inline constexpr std::size_t kGeoObjectHeaderSize = 352;
inline constexpr std::size_t kGeoVertexSize = 16;
inline constexpr std::size_t kGeoFaceSize = 32;
inline constexpr int kMaxDefaultModels = 1024;

struct GeoLoadResult {
  enum class Status {
    Loaded,       // every declared record is in the table
    Empty,        // the header declares fewer than one object: nothing loaded, no message
    WrongVersion, // version is not 1: nothing loaded
    Damaged,      // a record is cut short or invalid: the complete records before it are loaded
    TableFull,    // the table filled up: the records read so far stay loaded
    Unreadable,   // the file could not be read
  };
  Status status = Status::Loaded;
  int declared = 0;  // the header's object count
  int loaded = 0;    // records added to the table
  std::string error; // for Unreadable and Damaged: what is wrong
};

// Loads .geo bytes on top of the table (each record becomes the newest object).
GeoLoadResult loadGeomBytes(std::span<const std::uint8_t> bytes);
GeoLoadResult loadGeomFileFromPath(const std::filesystem::path& path);

// The whole table as .geo bytes, newest object first.
std::vector<std::uint8_t> serializeGeomFile();
// Writes the table to path through a temporary file and one rename, so a failed save
// leaves an existing file untouched. Sets gbJustSaved on success.
bool writeGeomFile(const std::filesystem::path& path, std::string* error = nullptr);

// Menu flows. Open resets the editor first (resetTool) unless the dialog is cancelled.
void openGeomFile();
void mergeGeomFile();
void saveGeomFile();
// Loads bytes read from fileName and reports as the editor does: the version warning,
// "Geom File Loaded\n %i Objects", or a warning naming a damaged file.
void doActualGeomFileLoad(std::span<const std::uint8_t> bytes, const std::string& fileName);

// Releases every object, re-initialises the table, clears the selection and reloads
// the default library ("defaults\default.geo", looked up along the data search path).
void resetTool();
// Releases every object and the library (shut-down).
void shutdownTool();
// Reads the default library into geomTool().pDefaultObjects (step of resetTool).
void loadDefaultLibrary();

// One complete record of the default library, in file order.
struct DefaultModelRecord {
  std::string name;
  std::size_t offset = 0; // of its 352-byte header in pDefaultObjects
  std::int16_t numVertex = 0;
  std::int16_t numFaces = 0;
};
// The library's complete records (at most kMaxDefaultModels); records that run past
// the end of the buffer, and everything after them, are left out.
std::vector<DefaultModelRecord> defaultLibraryRecords();
// The vertices and faces of record `index` of defaultLibraryRecords(); false when
// there is no such record.
bool readDefaultLibraryRecord(int index, std::vector<point_4>& vertices,
                              std::vector<GEOMFACE>& faces);

} // namespace facetor
