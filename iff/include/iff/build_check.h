// build_check.h: start-up check that a unit and the IFF library agree on IFF_READ_ONLY.
#pragma once

#include "iff/iff.h"
#include "platform/interaction.h"

namespace iff {

inline constexpr int kIffBuildMismatchExitCode = -45;
inline constexpr const char* kIffBuildMismatchText = "IFF_READ_ONLY definition not consistent";

// Compares the unit's setting with the library's. On a mismatch shows the message
// box (caption "Error", warning icon) and, when exitOnMismatch, ends the program with
// exit code -45 (seen as 211 by a POSIX parent). Answers whether the settings agree.
bool iffCheckBuildSetting(bool unitReadOnly, platform::Interaction& ui, bool exitOnMismatch = true);

} // namespace iff

// Use this in each unit that includes the library, so the unit's own setting is passed.
#define IFF_CHECK_BUILD_SETTING(ui) ::iff::iffCheckBuildSetting(IFF_UNIT_READ_ONLY, (ui))
