// scene_guard.h: checks on a scene file's text made before Assimp reads it. Assimp
// walks XML element trees (Collada and the other XML formats) and glTF node trees by
// recursion, so a file nested deeply enough ends the process; glTF node lists can
// also name a node twice or form a cycle. These checks refuse such files with a
// reason instead.
//
// Usage:
//   if (auto problem = maxhost::checkSceneFile("ship.dae")) error = *problem;
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace maxhost {

// Deepest element nesting accepted in an XML scene, and deepest node chain in a glTF
// node tree. Real scenes stay far below; Assimp's readers survive well above.
inline constexpr int kMaxSceneNesting = 1000;
// Deepest JSON nesting accepted in a glTF file (arrays and objects).
inline constexpr int kMaxJsonNesting = 256;

// The reason an XML document is refused (nesting deeper than the limit), or nothing.
std::optional<std::string> checkXmlNesting(std::string_view text, int limit = kMaxSceneNesting);

// The reason a glTF JSON document is refused: JSON nested past kMaxJsonNesting, a node
// tree deeper than the limit, a child index out of range, a node with two parents or
// a cycle. Text that is not JSON passes (Assimp reports it in its own words).
std::optional<std::string> checkGltfNodes(std::string_view json, int limit = kMaxSceneNesting);

// Looks at the file's first bytes and applies the check its format needs (XML text,
// glTF JSON, or the JSON chunk of a binary glTF). The reason names the file.
std::optional<std::string> checkSceneFile(const std::filesystem::path& path);

// The same on bytes already in memory; `name` is used in the reason.
std::optional<std::string> checkSceneBytes(std::string_view bytes, std::string_view name);

} // namespace maxhost
