#!/usr/bin/env bash
# The saver's own window under Wine on an X display (Xvfb, through with-xvfb.sh):
#  - "/s" covers the screen with moving biots (two screenshots a second apart: coloured pixels in
#    both, and changed), a key ends it with code 0, and it writes the population file into the
#    system directory, which the program itself reads back;
#  - "/s" with networking on and a socket library that does not load shows the warning box over
#    the saver; after OK the world runs on without networking, a key still ends it, and
#    "bNetwork" is stored as 0;
#  - "/p <hwnd>" makes its window inside a host window (preview-host.exe), as its child, and ends
#    by itself when the host window goes; without such a window it says so and fails;
#  - "/a" ends at once (the NT family's saver has no password of its own).
# The screenshots are kept in QUOR_SHOTS_DIR (default: win-shots beside the programs). Skips
# (code 77) where xdotool or ImageMagick is missing. Run by make win-test.
# Usage: saver-xvfb.sh <Quor31.scr> <Quor31.exe> <preview_host.exe> <box_probe.exe>
set -uo pipefail
saver=$1
program=$2
host=$3
probe=$4
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?saver-xvfb.sh: WINEPREFIX must name the Wine prefix of the test run}"
shots=${QUOR_SHOTS_DIR:-$(dirname "$saver")/win-shots}

: "${DISPLAY:?saver-xvfb.sh: DISPLAY must name an X display (tests/win32/with-xvfb.sh)}"

fail() {
    echo "saver-xvfb.sh: $*" >&2
    exit 1
}
# shellcheck source=tests/win32/desktop.sh
source "$(dirname "$0")/desktop.sh"
requireTools saver-xvfb.sh xdotool import convert compare
saverKey='HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1'

work=$(mktemp -d)
saverPid=
cleanup() {
    [ -n "$saverPid" ] && kill "$saverPid" 2> /dev/null
    # The tests after this one run with networking as it was: off.
    "$wine" reg delete "$saverKey" /v bNetwork /f > /dev/null 2>&1
    "$wine" reg delete "$saverKey" /v winsock /f > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
# The Wine of the tests before ran without a display: its programs go first, so that the saver's
# window is made on this one.
wineserver -k > /dev/null 2>&1
wineserver -w

# Screenshots every half second until one shows biots: as many coloured pixels as the checks
# below want, since new biots show one ring at first and a screenshot taken as the first of
# them appear may hold only a hundred.
waitForBiots() {
    for _ in $(seq 60); do
        import -window root "$work/probe.png" 2> /dev/null
        [ "$(coloured "$work/probe.png")" -gt 200 ] && return 0
        sleep 0.5
    done
    return 1
}

# Two screenshots a second apart, kept under the names given, with biots in both that moved.
biotsMove() {
    waitForBiots || fail "no biots on the screen within 30 s of /s"
    import -window root "$1"
    sleep 1
    import -window root "$2"
    first=$(coloured "$1")
    second=$(coloured "$2")
    moved=$(changed "$1" "$2")
    echo "full screen: $first and $second coloured pixels, $moved changed in a second"
    [ "$first" -gt 200 ] && [ "$second" -gt 200 ] || fail "too few coloured pixels for biots"
    [ "$moved" -gt 50 ] || fail "the biots did not move"
}
# A key ends the saver, with code 0, within 20 s.
keyEnds() {
    xdotool key space
    endsWithCodeZero "$saverPid" "the saver, after a key," "$work/saver.log"
    saverPid=
}

# Full screen: biots that move, a key that ends it, the population written.
system=$WINEPREFIX/drive_c/windows/system32
rm -f "$system/quor31.dat"
"$wine" "$saver" /s > "$work/saver.log" 2>&1 &
saverPid=$!
biotsMove "$shots/fullscreen-1.png" "$shots/fullscreen-2.png"
keyEnds
[ -f "$system/quor31.dat" ] || fail "no population file in the system directory"
biots=$("$wine" "$program" --headless --dump 'C:\windows\system32\quor31.dat' 2> /dev/null |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["biots"]))') ||
    fail "the population file cannot be read back"
echo "full screen: ended by a key, $biots biots saved"
[ "$biots" -gt 0 ] || fail "the population file holds no biots"

# The socket library the settings name does not load: the warning box over the running saver,
# owned by its window on the window's own thread; after OK the world runs on without
# networking, a key ends it, and networking is stored off so that the box does not come back.
"$wine" reg add "$saverKey" /v bNetwork /t REG_DWORD /d 1 /f > /dev/null 2>&1
"$wine" reg add "$saverKey" /v winsock /t REG_SZ /d no-such-sockets.dll /f > /dev/null 2>&1
"$wine" "$saver" /s > "$work/saver.log" 2>&1 &
saverPid=$!
answer "Warning|OK|Winsock is required for network operation.\n Unable to find and load 'wsock32.dll'" \
    Return "$shots/socket-library-missing.png"
biotsMove "$work/after-box-1.png" "$work/after-box-2.png"
keyEnds
stored=$("$wine" reg query "$saverKey" /v bNetwork 2> /dev/null | tr -d '\r' |
    sed -n 's/^ *bNetwork *REG_DWORD *//p')
[ "$stored" = "0x0" ] || fail "bNetwork is '$stored' after the library failed"
echo "socket library missing: the box, OK, the world ran on and a key ended it; bNetwork 0"

# Preview: a child of the host's window, of its client area's size, gone with it. What it draws
# is not looked at: Wine shows no child window of another process's window (its pixels go to a
# surface nobody presents), so a screenshot shows only the host.
rm -f "$system/quor31.dat"
windowsSaver=$("$wine" winepath -w "$saver" 2> /dev/null | tr -d '\r')
result=$("$wine" "$host" "$windowsSaver" 2000 2>&1) || fail "preview: $result"
echo "preview: $result" | tr -d '\r' | tr '\n' ' '
echo
[ ! -e "$system/quor31.dat" ] || fail "the preview wrote the population file"
# No host window: a clear error, at once. The password mode: nothing to change on the NT family.
message=$(timeout 20 "$wine" "$saver" /p 999999 2>&1) && fail "/p without its window succeeded"
case $message in
*"no window 999999"*) ;;
*) fail "/p without its window said: $message" ;;
esac
timeout 20 "$wine" "$saver" /a > /dev/null 2>&1 || fail "/a did not end with code 0"

echo "saver-xvfb.sh: passed; screenshots in $shots"
