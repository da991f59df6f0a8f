#!/usr/bin/env bash
# The watching window on Windows as a user meets it, under Wine on an X display with a window
# manager (with-xvfb.sh --openbox). Wine is of the NT family, whose saver keeps the mouse off;
# the watching window is ours and keeps it:
#  - "Quor31.exe --window 640x480" shows moving biots in a window of that client size;
#  - a right click opens the popup menu (kept as a screenshot), which Escape closes;
#  - "Pause" from the menu's keys stops the world; the pointer resting on a biot then shows the
#    tip that describes it (a tooltip of the common controls; kept as a screenshot);
#  - a left click does not end the window;
#  - the close box ends it with code 0 and writes the population file, which the program itself
#    reads back.
# Skips (77) where xdotool or ImageMagick is missing. Run by make win-test.
# Usage: window-xvfb.sh <Quor31.exe> <box_probe.exe> <shots folder>
set -uo pipefail
program=$1
probe=$2
shots=$3
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?window-xvfb.sh: WINEPREFIX must name the Wine prefix of the test run}"
: "${DISPLAY:?window-xvfb.sh: DISPLAY must name an X display (tests/win32/with-xvfb.sh)}"

fail() {
    echo "window-xvfb.sh: $*" >&2
    exit 1
}
# shellcheck source=tests/win32/desktop.sh
source "$(dirname "$0")/desktop.sh"
requireTools window-xvfb.sh xdotool import convert compare
work=$(mktemp -d)
windowPid=
cleanup() {
    [ -n "$windowPid" ] && kill "$windowPid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
wineserver -k > /dev/null 2>&1
wineserver -w

# The window's client area on the screen: left, top, right, bottom.
area() {
    local place
    place=$("$wine" "$probe" window "Quorvane 3.14" 20000 | tr -d '\r') ||
        fail "the watching window did not open"
    read -r _ left top right bottom <<< "$place"
}
# The client area as a picture, and its pixels with a saturated colour (the biots').
clientShot() {
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$1"
}

system=$WINEPREFIX/drive_c/windows/system32
rm -f "$system/quor31.dat"
"$wine" "$program" --window 640x480 > "$work/window.log" 2>&1 &
windowPid=$!
area
[ $((right - left)) -eq 640 ] && [ $((bottom - top)) -eq 480 ] ||
    fail "the client area is $((right - left))x$((bottom - top)), not 640x480"
for _ in $(seq 60); do
    clientShot "$work/first.png"
    [ "$(coloured "$work/first.png")" -gt 200 ] && break
    sleep 0.5
done
sleep 1
clientShot "$work/second.png"
moved=$(changed "$work/first.png" "$work/second.png")
echo "window: 640x480 at $left,$top; $moved pixels changed in a second"
[ "$moved" -gt 50 ] || fail "the biots in the window did not move"

# The right click: the menu, where the NT family's saver would have ended.
xdotool mousemove $((left + 320)) $((top + 240)) click 3
"$wine" "$probe" shown "#32768" 10000 > /dev/null || fail "a right click opened no menu"
sleep 0.5
import -window root "$shots/window-menu.png"
xdotool key Escape
"$wine" "$probe" hidden "#32768" 10000 || fail "Escape did not close the menu"
echo "window: the right click opened the menu; Escape closed it"

# Pause from the menu ("Pa&use"): the world stands still.
xdotool mousemove $((left + 320)) $((top + 240)) click 3
"$wine" "$probe" shown "#32768" 10000 > /dev/null || fail "the menu did not open again"
xdotool key u
"$wine" "$probe" hidden "#32768" 10000 || fail "Pause did not close the menu"
sleep 0.5
clientShot "$work/paused-1.png"
sleep 1
clientShot "$work/paused-2.png"
still=$(changed "$work/paused-1.png" "$work/paused-2.png")
[ "$still" -eq 0 ] || fail "the paused world changed $still pixels in a second"
# A biot's pixel: the first saturated one, from the top left.
spot=$(convert "$work/paused-2.png" -colorspace HSL -channel G -separate +channel \
    -threshold 50% txt:- | grep -m1 -iE '(#FFFFFF|white|gray\(255\))' | cut -d: -f1)
[ -n "$spot" ] || fail "no biot to point at in the paused world"
xdotool mousemove $((left + ${spot%,*})) $((top + ${spot#*,}))
# A small move on it, as a hand makes: the window hears of the pointer there.
xdotool mousemove_relative 1 0
"$wine" "$probe" shown tooltips_class32 10000 > /dev/null ||
    fail "no tip for the biot under the pointer at ${spot}"
sleep 0.5
import -window root "$shots/window-tip.png"
echo "window: Pause stopped the world; the biot under the pointer at ${spot} has its tip"

# A left click feeds or punishes, and never ends the watching window.
xdotool click 1
sleep 1
kill -0 "$windowPid" 2> /dev/null || fail "a left click ended the watching window"

# The close box: the window ends, saving the population first.
"$wine" "$probe" close "Quorvane 3.14" || fail "the window cannot be closed"
endsWithCodeZero "$windowPid" "the window, after its close box," "$work/window.log"
windowPid=
[ -f "$system/quor31.dat" ] || fail "closing the window saved no population"
biots=$("$wine" "$program" --headless --dump 'C:\windows\system32\quor31.dat' 2> /dev/null |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["biots"]))') ||
    fail "the population file cannot be read back"
[ "$biots" -gt 0 ] || fail "the population file holds no biots"
echo "window: the close box ended it; $biots biots saved"
echo "window-xvfb.sh: passed; screenshots in $shots"
