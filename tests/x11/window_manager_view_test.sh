#!/usr/bin/env bash
# Starts svirac on a bare X server (no window manager) and checks what a window manager would
# see: an empty title, the window's place and size, its icon, that it became the active window,
# and that a close request ends the program with exit code 0.
#   usage: window_manager_view_test.sh SVIRAC CLOSE_REQUEST_TOOL ARTIFACTS
# A failed run keeps svirac.log and xvfb.log in a folder of its own under ARTIFACTS.
set -uo pipefail
svirac="$1"
close_request="$2"
artifacts="$3"
# shellcheck source=x_server.sh
source "$(dirname "$0")/x_server.sh"
# The logs go under the build folder, kept when the run fails; the runtime folder is short, since
# it may hold sockets.
mkdir -p "$artifacts/window_manager_view" || exit 1
logs=$(mktemp -d "$artifacts/window_manager_view/run-XXXXXX") || exit 1
work=$(mktemp -d /tmp/svirac-XXXXXX) || exit 1
app="" x_server="" passed=""
finish() {
    kill $app $x_server 2>/dev/null
    rm -rf "$work"
    [ -n "$passed" ] && rm -rf "$logs" && return
    echo "Logs kept in $logs; svirac's last lines:"
    tail -n 20 "$logs/svirac.log" 2>/dev/null
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_x_server "$work" "$logs/xvfb.log" -screen 0 800x600x24 ||
    fail "no X server answered (see $logs/xvfb.log)"
# The program runs on this X server whatever the caller's session: no Wayland, no other display,
# no toolkit, sound server or GStreamer settings of the caller's.
for name in $(compgen -e); do
    case "$name" in WAYLAND_* | QT_* | PULSE_* | DBUS_* | XDG_* | GST_*) unset "$name" ;; esac
done
export DISPLAY="$x_display" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work" HOME="$work"
# Only an X display: svirac picks X11 by itself.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR

"$svirac" >"$logs/svirac.log" 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --class svirac 2>/dev/null | head -1)
    [ -n "$window" ] && grep -q IsViewable <<<"$(xwininfo -id "$window")" && break
    sleep 0.1
done
[ -n "$window" ] || fail "no svirac window appeared within 10 s"
sleep 0.3

# The icon's sizes are drawn as text art: tens of kilobytes. Each grep reads a here-string, not a
# pipe that `grep -q` could close on a writer still writing, which pipefail counts as a failure.
for _ in $(seq 100); do
    props=$(xprop -id "$window" WM_NAME _NET_WM_NAME _NET_WM_ICON)
    grep -q 'Icon (' <<<"$props" && break
    sleep 0.1
done
grep -q '^WM_NAME(STRING) = $' <<<"$props" || fail "WM_NAME is not empty: $props"
grep -q '^_NET_WM_NAME(UTF8_STRING) = $' <<<"$props" || fail "_NET_WM_NAME is not empty: $props"
grep -q 'Icon (32 x 32)' <<<"$props" || fail "no 32x32 icon: $props"
info=$(xwininfo -id "$window")
for expected in "Absolute upper-left X:  192" "Absolute upper-left Y:  122" "Width: 271" "Height: 460"; do
    grep -q "$expected" <<<"$info" || fail "expected '$expected' in: $info"
done
active=""
for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && active=1 && break
    sleep 0.1
done
[ -n "$active" ] || fail "the window never became active (within 10 s)"

"$close_request" "$window" || fail "could not send the close request"
for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "svirac still runs 5 s after the close request"
wait $app
code=$?
[ $code -eq 0 ] || fail "exit code $code"
passed=1
echo "PASS"
