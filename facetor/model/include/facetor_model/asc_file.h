// asc_file.h: ASC text mesh export and import.
//
// Export writes every object, newest first, in world coordinates with y and z
// exchanged (the files carry z up), quads as two triangles sharing an invisible b-d
// diagonal, coordinates as "%.6f", lines ended by CR LF. Import reads "Named object:",
// "Vertex" and "Face" lines (everything else is ignored), stores each vertex and face
// at the index its line names, and treats an object whose name starts with "dravik"
// as the reference figure.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace facetor {

// The whole table as ASC text; headerPath is the path shown in the header comment.
std::string exportAscText(std::string_view headerPath);
// Writes exportAscText to path (temporary file + rename). False with *error on failure.
bool writeAscFile(const std::filesystem::path& path, std::string* error = nullptr);

struct AscImportResult {
  int objectsAdded = 0;
  int linesSkipped = 0; // vertex and face lines (and object lines) that could not be stored
};

// Adds the objects of an ASC text to the table, then runs checkDravikSize. A "dravik"
// object shows "Got a new dravik object" through the Interaction hook and replaces the
// existing figure.
//
// Storage is index-addressed with these guards: an index that is negative, above the
// object's count, or at or beyond 32767, or that needs more room than can be made, is
// skipped and counted; an index below the count replaces that entry (without counting
// it twice, so no entry is ever left unwritten); vertex and face lines that follow a
// "Named object:" line that got no slot are skipped and counted, never stored into
// another object. Face links are kept as read.
AscImportResult importAscText(std::string_view text);

// Menu flows with the file dialogs and the "DskFacetor" message boxes.
void exportAscFile();
void importAscFile();
// The import flow for a path already chosen: messages as the menu command shows them.
// False when the file could not be opened.
bool importAscFileFromPath(const std::string& fileName, AscImportResult* result = nullptr);

} // namespace facetor
