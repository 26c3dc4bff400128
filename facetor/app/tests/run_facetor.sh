#!/bin/sh
# The facetor program as a person starts it, on the test X server:
#   1. without the launcher's settings: the message, Return pressed, exit 3, the log
#      line, and no editor window;
#   2. with settings: the editor opens, a click on "Create Obj" and Return in its
#      dialog make a box, the arrow keys turn the camera, F5 turns shading off; the
#      last frame is saved as facetor-session.png in the test folder; exit 0 and the
#      start-up and shut-down lines of the log in order, sound started on the test's
#      null output device (with its 3D listener) and released at exit;
#   3. started by the set-up program (DSK_WINDOW_STATE=maximized): the window asks
#      the window manager to be maximised; without the variable it does not.
#   4. without any sound output: the "Sound Error!" box, no editor frame while it is
#      open, Return, and the editor runs on silently and exits 0.
# usage: run_facetor.sh FACETOR_BINARY
set -u
bin=$1
dir=${DSK_TEST_TMP:-/tmp}/facetor-run
rm -rf "$dir" && mkdir -p "$dir" || exit 1
cd "$dir" || exit 1
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. No settings.
DSK_REGISTRY="$dir/empty-registry" "$bin" > out1.txt 2>&1 &
pid=$!
box=$(timeout 15 xdotool search --sync --name '^DskFacetor$' | head -n 1)
[ -n "$box" ] || { kill $pid; fail "no message box without settings"; }
xdotool search --name 'DskFacetor - ' >/dev/null 2>&1 && fail "an editor window opened without settings"
xdotool key --window "$box" Return
wait $pid
rc=$?
[ $rc -eq 3 ] || fail "exit $rc without settings (3 expected)"
grep -q 'No Registry Data Found - User needs to run Launcher.exe' error.log || fail "log line missing"

# 2. With settings.
cat > registry <<'STORE'
[HKEY_LOCAL_MACHINE\Software\Korrind\Facetor\Display]
"DriverID"=sz:"Primary Display Driver (display)"
"Resolution"=sz:"640x480 pixels (32 bit)"
[HKEY_LOCAL_MACHINE\Software\Korrind\Facetor\Sound]
"DriverID"=sz:"OpenAL Soft"
"Enabled"=dword:00000000
STORE
DSK_REGISTRY="$dir/registry" "$bin" --quit-after 9000 --screenshot "$dir/facetor-session.png" > out2.txt 2>&1 &
pid=$!
win=$(timeout 15 xdotool search --sync --name '^DskFacetor - Mode: ' | head -n 1)
[ -n "$win" ] || { kill $pid; fail "no editor window"; }
sleep 1
# xprop (x11-utils) reads the window's state; without it the state checks are skipped.
xprop_state() { command -v xprop >/dev/null && xprop -id "$1" _NET_WM_STATE 2>/dev/null || echo unknown; }
state=$(xprop_state "$win")
case $state in *MAXIMIZED*) fail "maximised without being asked: $state" ;; esac
# The action bar's "Create Obj" sits at (575, 87) of the 640 x 480 view, under the
# menu bar; the window's client area is 640 wide, so the view is not scaled across.
menu=$(( $(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p') - 480 ))
xdotool windowfocus "$win"
# The click opens the create dialog, which takes the keyboard: Return confirms it.
xdotool mousemove --window "$win" 575 $((87 + menu)) click 1
sleep 1.5
xdotool key Return
sleep 0.5
xdotool windowfocus "$win"
xdotool mousemove --window "$win" 320 $((300 + menu))
xdotool keydown Left; sleep 0.3; xdotool keyup Left
xdotool key F5
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "exit $rc with settings"
[ -s facetor-session.png ] || fail "no screenshot"
# The new box is selected: its edges are drawn in yellow (equal red and green, no blue).
yellow=$(convert facetor-session.png -channel R -fx 'r>0.35 && g>0.35 && b<0.15 && abs(r-g)<0.1' \
         -separate -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
[ "${yellow:-0}" -gt 100 ] || fail "no selected box in the last frame (yellow pixels: ${yellow:-none})"
expect_order() {
  last=0
  for line in "$@"; do
    n=$(grep -n -F -x -- "$line" error.log | head -n 1 | cut -d: -f1)
    [ -n "$n" ] || fail "log line '$line' missing"
    [ "$n" -gt "$last" ] || fail "log line '$line' out of order"
    last=$n
  done
}
expect_order "-- DSK Facetor Log File --" "Checking Commandline - Done" "Registry Entry Found." \
  "INFO : Starting InitInput" "start init_game3d" "done init_game3d" "start init_game3d_meshes" \
  "done init_game3d_meshes" "SOUND : Trying to create 3D Primary Buffer - OK! Got 3D Primary Buffer" \
  "SOUND : Trying to get Listener Interface - OK!" "TASK : initengine" "TASK : waitstart" \
  "Leaving Facetor" "INFO : Starting CleanupInput" "INFO : Finished CleanupInput"
grep -q -E '^(Got Processor Speed - [0-9]+ Mhz|Failed Processor Speed Check)$' error.log ||
  fail "processor speed line missing"

# 3. Maximised by the set-up program.
DSK_WINDOW_STATE=maximized DSK_REGISTRY="$dir/registry" "$bin" --quit-after 4000 > out3.txt 2>&1 &
pid=$!
win=$(timeout 15 xdotool search --sync --name '^DskFacetor - Mode: ' | head -n 1)
[ -n "$win" ] || { kill $pid; fail "no editor window when started maximised"; }
sleep 0.5
state=$(xprop_state "$win")
case $state in
  unknown) echo "xprop missing: the maximised state is not checked" ;;
  *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT* | \
  *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ*) ;;
  *) kill $pid; fail "not maximised with DSK_WINDOW_STATE=maximized: $state" ;;
esac
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "exit $rc when started maximised"

# 4. No sound output at all (OpenAL offered no back end).
rm -f error.log
ALSOFT_DRIVERS=none-such DSK_REGISTRY="$dir/registry" "$bin" --quit-after 5000 > out4.txt 2>&1 &
pid=$!
box=$(timeout 15 xdotool search --sync --name '^Sound Error!$' | head -n 1)
[ -n "$box" ] || { kill $pid; fail "no sound error box without a sound output"; }
sleep 0.5
grep -q -F 'ERROR SOUND : Failed Direct Sound Create' error.log || fail "sound failure not logged"
grep -q -F 'TASK : initengine' error.log && fail "the editor ran a frame behind the sound error box"
xdotool windowfocus --sync "$box" key Return
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "exit $rc after the sound error"
grep -q -F 'TASK : initengine' error.log || fail "the editor did not go on after the sound error"
echo "screenshot: $dir/facetor-session.png"
