#!/usr/bin/env bash
# Installs what is missing, builds svirac with its tests and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

ensure_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build "$ROOT_DIR/build/test"
cd "$ROOT_DIR/build/test"
ctest --output-on-failure -j "$(nproc)" "$@"
