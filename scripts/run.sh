#!/usr/bin/env bash
# Installs what is missing, builds svirac and starts it; arguments (files to play) go to svirac.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "svirac needs a graphical display, and none is set (DISPLAY is empty)." >&2
    exit 1
fi
ensure_packages "${RUN_PACKAGES[@]}"
build "$ROOT_DIR/build/run" -DSVIRAC_TESTS=OFF >/dev/null
exec "$ROOT_DIR/build/run/src/svirac" "$@"
