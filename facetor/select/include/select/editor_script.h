// editor_script.h: scripts of editor input replayed through an EditorSession.
//
// One command per line; blank lines and lines starting with '#' are skipped; words
// are separated by spaces or tabs. Events apply in order and take effect at the next
// `frame`, as window messages do before an idle frame.
//
//   frame [N]                 run N frames (default 1)
//   mouse X Y                 move the pointer to view pixel (X, Y)
//   down left|right           press a button at the pointer
//   up left|right             release it
//   key NAME down|up          NAME: q w e r f d a z x c left right up down h 0-9
//                             shift ctrl alt delete
//   shift|ctrl|alt on|off     the same as key NAME down|up
//   level object|quad|tri|vertex     what a click on that tool cell does
//   action NAME               run the action bar entry of the current level: create
//                             delete merge flip hideface unhidefaces hide unhide dravik
//                             transform subdivide rename colour split byname scale
//                             pivot info snapstate hideunselected rotate
//   box X Y Z [W H L]         a new box object (sizes in metres, default 1 1 1) at
//                             (X, Y, Z), selected
//   load FILE                 add the objects of a .geo file
//   select SLOT|none          select an object by slot
//   camera X Y Z YAW [PITCH]  place the camera; angles in 1024ths of a turn
//   set backfaces on|off      back faces pickable
//   set snap on|off           vertex snapping (both flags)
//   set transform move|rotate handles move or rotate
//   set axis x|y|z on|off     handle and nudge axis enables
//   set world line|poly       how unselected objects are drawn
//   set far DISTANCE          far clip distance (1 to 10000)
//   set grid on|off           the edit grid
//   png FILE                  save the last frame as PNG
//   dump [FILE]               write the model as text (to the output when no FILE)
//   dialog NAME [FIELD=VALUE ...] confirm|cancel
//                             answers the dialog the previous line opened (an
//                             action, or a merge of objects): NAME is its resource
//                             ("DTOOL_NAMEENTRY"), FIELD a control's resource name or
//                             id ("IDC_NAME", "1011"); see script_dialogs.h for values.
//                             Values are single words.
//
// A line that opens dialogs must be followed at once by one `dialog` line for each,
// in the order they opened; otherwise the run stops there with BadAnswer.
// FILE names are relative to the script's folder. The text is checked whole before
// anything runs: a bad line fails with its line number and nothing is replayed.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "select/editor_session.h"

namespace facetor::select {

inline constexpr std::size_t kMaxScriptBytes = 4u << 20;
inline constexpr std::size_t kMaxScriptLine = 1024;
inline constexpr long kMaxScriptFrames = 1000000; // frames in a whole script

struct ScriptOutcome {
  enum class Status {
    Ok,
    BadScript, // the text is malformed: nothing ran
    Failed,    // a command could not be carried out (file not read or written)
    BadAnswer, // a dialog was left unanswered or answered wrongly (the run stopped)
  };
  Status status = Status::Ok;
  int line = 0;        // 1-based line of the failure
  std::string message; // "line N: ..." for failures
};

// Checks and runs a script. Dumps without a file go to `out`.
ScriptOutcome runEditorScript(std::string_view text, EditorSession& session, std::ostream& out,
                              const std::filesystem::path& baseDir);

} // namespace facetor::select
