# shellcheck shell=bash
# Sourced by the shell tests that need an X server of their own.

# start_x_server FOLDER LOG [Xvfb options...]: starts a private Xvfb and waits until it answers a
# client; sets x_server (its pid) and x_display (":N"). It keeps running when its last client
# leaves (-noreset): a server that resets then refuses whoever connects in that moment. One that
# ends or never answers is stopped and a fresh one started, three in all; then it says why and
# returns 1. FOLDER holds the display files, LOG gets what each server says.
start_x_server() {
    local folder="$1" log="$2" attempt number_file number why
    shift 2
    x_server="" x_display=""
    for attempt in 1 2 3; do
        number_file="$folder/display.$attempt"
        Xvfb -displayfd 3 -nolisten tcp -noreset "$@" 3>"$number_file" >>"$log" 2>&1 &
        x_server=$!
        # The number is written, a whole line, once the server listens.
        number=""
        for _ in $(seq 100); do
            read -r number <"$number_file" && break
            number=""
            kill -0 "$x_server" 2>/dev/null || break
            sleep 0.1
        done
        if [ -n "$number" ]; then
            x_display=":$number"
            for _ in 1 2 3 4 5; do
                timeout 5 xdpyinfo -display "$x_display" >/dev/null 2>&1 && return 0
                kill -0 "$x_server" 2>/dev/null || break
                sleep 0.2
            done
            why="Xvfb on $x_display (start $attempt) did not answer xdpyinfo"
        else
            why="Xvfb (start $attempt) ended or named no display within 10 s"
        fi
        echo "$why" >&2
        echo "--- $why" >>"$log"
        kill "$x_server" 2>/dev/null
        wait "$x_server" 2>/dev/null
        x_server="" x_display=""
    done
    return 1
}
