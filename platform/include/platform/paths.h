// paths.h: stored paths ('\' separated, case-insensitive as on the original platform)
// and where settings and data files live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "Graphics\Foo.KIG" -> "Graphics/Foo.KIG" (and back).
std::string toHostPath(std::string_view stored);
std::string toStoredPath(std::string_view host);

// A directory stored in the settings store (such as the game's "Path", '\' separated
// or not) as a host path: separators converted and trailing ones dropped ("/" stays).
// Every program that reads such a value goes through this one conversion.
std::filesystem::path hostDirectoryFromStored(std::string_view stored);

// Finds a stored (or host) relative path below base, matching each component without
// regard to case when there is no exact match: "Graphics\Foo.KIG" finds
// "graphics/foo.kig". Absolute paths are matched from the file system root.
std::optional<std::filesystem::path> resolveCaseInsensitive(const std::filesystem::path& base,
                                                            std::string_view path);

// $XDG_CONFIG_HOME/dsk-tools (default ~/.config/dsk-tools).
std::filesystem::path configDir();
// $XDG_DATA_HOME (default ~/.local/share).
std::filesystem::path userDataHome();

// Directories searched for the programs' data files, in order: the working directory,
// $DSK_DATA_DIR, the installed data directory, the source tree's assets/ (so programs
// run from the build tree find their data).
std::vector<std::filesystem::path> dataSearchPath();
// Looks a data file up (stored or host form) along dataSearchPath().
std::optional<std::filesystem::path> findDataFile(std::string_view stored);

} // namespace platform
