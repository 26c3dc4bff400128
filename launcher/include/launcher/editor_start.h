// editor_start.h: finding and starting the editor once the settings are written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

inline constexpr const char* kEditorProgram = "facetor";

// The editor beside the launcher (launcherDir/facetor), else the first executable
// regular file named facetor in an absolute directory of searchPath (PATH's form:
// directories separated by ':'). Empty and relative entries are passed over: they
// would name the working directory, whose contents nobody vouched for.
std::optional<std::filesystem::path> findEditor(const std::filesystem::path& launcherDir,
                                                std::string_view searchPath);

// Starts the program detached from the launcher, asking for a maximised window
// (DSK_WINDOW_STATE=maximized in its environment). False, with the reason in *error,
// when it could not be started.
bool startEditorDetached(const std::filesystem::path& program, std::string* error);

} // namespace launcher
