#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine: headless (no display, WINEDEBUG=-all) in a fresh
# Wine prefix inside the build folder, removed again afterwards; the tests that need a display
# bring an Xvfb server of their own (tests/win32/with-xvfb.sh). Skips with a message, and
# success, where Wine or the cross-built tests are missing, and ctest skips a test whose tools
# are missing (Xvfb, openbox, xdotool, ImageMagick) - unless QUOR_WIN_TEST_REQUIRED=1 (CI): then
# anything that cannot run fails.
# Usage: win-test.sh <build folder> [ctest arguments...]
set -uo pipefail
build=${1:?usage: win-test.sh <build folder>}
shift
required=${QUOR_WIN_TEST_REQUIRED:-0}
skip() {
    echo "win-test: $*"
    if [ "$required" = 1 ]; then
        echo "win-test: FAILED: the Windows tests are required here (QUOR_WIN_TEST_REQUIRED=1)" >&2
        exit 1
    fi
    exit 0
}
if ! command -v wine > /dev/null 2>&1; then
    skip "skipped: Wine is not installed (bash scripts/install-deps.sh win)"
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    skip "skipped: no Windows build in $build (make win)"
fi
prefix=$(mktemp -d "$(cd "$build" && pwd)/wine-prefix.XXXXXX")
# No Mono or Gecko installer prompts, and no sound drivers: the tests expect no audio device.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv=d"
unset DISPLAY WAYLAND_DISPLAY
log=$(mktemp)
cleanup() {
    wineserver -k > /dev/null 2>&1
    rm -rf "$prefix" "$log"
}
trap cleanup EXIT
echo "win-test: setting up a Wine prefix in $prefix"
wineboot --init > /dev/null 2>&1
wineserver -w
ctest --test-dir "$build" --output-on-failure --no-tests=error --timeout 300 "$@" 2>&1 | tee "$log"
code=${PIPESTATUS[0]}
if [ "$code" -eq 0 ] && [ "$required" = 1 ] && grep -q "The following tests did not run" "$log"; then
    echo "win-test: FAILED: tests were skipped, and every one is required here" >&2
    exit 1
fi
exit "$code"
