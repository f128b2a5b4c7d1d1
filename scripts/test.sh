#!/usr/bin/env bash
# Installs what is missing, builds svirac with its tests and runs every test through ctest.
#   scripts/test.sh [ctest options...]             the normal build, in build/test
#   scripts/test.sh --sanitize [ctest options...]  the same tests built with AddressSanitizer and
#                                                  UndefinedBehaviorSanitizer, in build/sanitize
set -euo pipefail
source "$(dirname "$0")/lib.sh"

sanitize=0
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=1 ;;
        *) ctest_args+=("$arg") ;;
    esac
done

ensure_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

if [ "$sanitize" -eq 0 ]; then
    build "$ROOT_DIR/build/test"
    cd "$ROOT_DIR/build/test"
    exec ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}"
fi

build "$ROOT_DIR/build/sanitize" -DSVIRAC_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Any finding fails the test that made it. Findings inside the libraries we build on are listed
# in tests/asan.supp and tests/lsan.supp; findings in our own code are not. Allocation stacks are
# unwound in full (the libraries have no frame pointers), so that a leak shows who made it.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0:suppressions=$ROOT_DIR/tests/asan.supp"
export LSAN_OPTIONS="suppressions=$ROOT_DIR/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$ROOT_DIR/build/sanitize"
exec ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}"
