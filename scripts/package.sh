#!/usr/bin/env bash
# Builds the Debian package (source and binary) from this clone's tracked files, in a temporary
# folder, and checks both with lintian: fails on any error or warning. Nothing is written into the
# clone or beside it; the package is thrown away afterwards (README, "Install it", builds one to
# keep).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

ensure_packages dpkg-dev lintian git
# The Build-Depends that are missing, without their versions; debhelper-compat is debhelper's.
# dpkg-checkbuilddeps fails when any is missing: that is what it is asked here, not an error.
missing=$(cd "$ROOT_DIR" && { dpkg-checkbuilddeps 2>&1 || true; } |
    sed -n 's/.*Unmet build dependencies: //p' | sed 's/([^)]*)//g; s/\bdebhelper-compat\b/debhelper/g')
# shellcheck disable=SC2086 # one package name a word
[ -z "$missing" ] || ensure_packages $missing

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The committed tree with any uncommitted changes to tracked files; untracked files and build
# folders stay out, as a fresh clone has none.
tree=$(git -C "$ROOT_DIR" stash create)
git -C "$ROOT_DIR" archive --prefix=svirac/ "${tree:-HEAD}" | tar -x -C "$work"
(cd "$work/svirac" && dpkg-buildpackage -us -uc -J"$(nproc)") >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    echo "The package build failed (the last lines of its output above)." >&2
    exit 1
}
tail -n 4 "$work/build.log"
echo "lintian:"
lintian --fail-on error,warning "$work"/svirac_*.changes
