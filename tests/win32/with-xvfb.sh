#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, for the Windows tests that need
# real windows (Wine creates none without a display). Exits 77 (skipped) without Xvfb.
# Usage: with-xvfb.sh <command> [arguments...]
set -uo pipefail
if ! command -v Xvfb > /dev/null 2>&1; then
    echo "with-xvfb.sh: skipped: Xvfb is not installed (bash scripts/install-deps.sh win)"
    exit 77
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$fifo" 2> /dev/null &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 20 display < "$fifo"; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=:$display "$@"
code=$?
# Wine's processes of the prefix end before their display does, so that the next test's Wine
# does not meet a desktop whose X server has gone.
if [ -n "${WINEPREFIX:-}" ] && command -v wineserver > /dev/null 2>&1; then
    wineserver -w
fi
exit $code
