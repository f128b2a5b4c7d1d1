#!/usr/bin/env bash
# Starts svirac on a bare X server (no window manager) and checks what a window manager would
# see: an empty title, the window's place and size, its icon, that it became the active window,
# and that a close request ends the program with exit code 0.
set -uo pipefail
svirac="$1"
close_request="$2"
work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work" HOME="$work"
unset DBUS_SESSION_BUS_ADDRESS  # the caller's session bus is none of this test's business

"$svirac" >"$work/svirac.log" 2>&1 &
app=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --class svirac 2>/dev/null | head -1)
    [ -n "$window" ] && xwininfo -id "$window" | grep -q IsViewable && break
    sleep 0.1
done
[ -n "$window" ] || fail "no svirac window appeared within 10 s"
sleep 0.3

props=$(xprop -id "$window" WM_NAME _NET_WM_NAME _NET_WM_ICON)
echo "$props" | grep -q '^WM_NAME(STRING) = $' || fail "WM_NAME is not empty: $props"
echo "$props" | grep -q '^_NET_WM_NAME(UTF8_STRING) = $' || fail "_NET_WM_NAME is not empty: $props"
echo "$props" | grep -q 'Icon (32 x 32)' || fail "no 32x32 icon: $props"
info=$(xwininfo -id "$window")
for expected in "Absolute upper-left X:  192" "Absolute upper-left Y:  122" "Width: 271" "Height: 460"; do
    echo "$info" | grep -q "$expected" || fail "expected '$expected' in: $info"
done
# The window asks for the focus from its event loop: wait for it, a slow (sanitized) build too.
for _ in $(seq 50); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.1
done
[ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || fail "the window never became active"

"$close_request" "$window" || fail "could not send the close request"
for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
kill -0 $app 2>/dev/null && fail "svirac still runs 5 s after the close request"
wait $app
code=$?
[ $code -eq 0 ] || fail "exit code $code"
echo "PASS"
