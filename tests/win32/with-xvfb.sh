#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, for the Windows tests that need
# real windows (Wine creates none without a display). With --openbox first, openbox manages the
# windows as a desktop would: captions and frames, focus for each new window, maximizing.
# Exits 77 (skipped) without Xvfb, or without openbox when it is asked for.
# Usage: with-xvfb.sh [--openbox] <command> [arguments...]
set -uo pipefail
manager=
if [ "${1:-}" = "--openbox" ]; then
    manager=openbox
    shift
fi
for tool in Xvfb $manager; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "with-xvfb.sh: skipped: $tool is not installed (bash scripts/install-deps.sh win)"
        exit 77
    fi
done
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$fifo" 2> /dev/null &
xvfb=$!
managerPid=
trap 'kill $managerPid "$xvfb" 2> /dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 20 display < "$fifo"; then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    exit 1
fi
if [ -n "$manager" ]; then
    # A configuration folder of its own: no user's openbox settings come into the test.
    config=$(mktemp -d)
    trap 'kill $managerPid "$xvfb" 2> /dev/null; rm -rf "$fifo" "$config"' EXIT
    DISPLAY=:$display XDG_CONFIG_HOME=$config openbox > /dev/null 2>&1 &
    managerPid=$!
    # Up once it has taken the root window's focus handling.
    for _ in $(seq 50); do
        DISPLAY=:$display xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q window &&
            break
        sleep 0.1
    done
fi
DISPLAY=:$display "$@"
code=$?
# Wine's processes of the prefix end before their display does, so that the next test's Wine
# does not meet a desktop whose X server has gone.
if [ -n "${WINEPREFIX:-}" ] && command -v wineserver > /dev/null 2>&1; then
    wineserver -w
fi
exit $code
