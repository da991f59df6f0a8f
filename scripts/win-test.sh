#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine: headless (no display, WINEDEBUG=-all) in a fresh
# Wine prefix inside the build folder, removed again afterwards. Skips with a message, and
# success, where Wine or the cross-built tests are missing.
# Usage: win-test.sh <build folder> [ctest arguments...]
set -uo pipefail
build=${1:?usage: win-test.sh <build folder>}
shift
if ! command -v wine > /dev/null 2>&1; then
    echo "win-test: skipped: Wine is not installed (bash scripts/install-deps.sh win)"
    exit 0
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "win-test: skipped: no Windows build in $build (make win)"
    exit 0
fi
prefix=$(mktemp -d "$(cd "$build" && pwd)/wine-prefix.XXXXXX")
# No Mono or Gecko installer prompts, and no sound drivers: the tests expect no audio device.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k > /dev/null 2>&1
    rm -rf "$prefix"
}
trap cleanup EXIT
echo "win-test: setting up a Wine prefix in $prefix"
wineboot --init > /dev/null 2>&1
wineserver -w
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 "$@"
