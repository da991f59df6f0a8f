#!/usr/bin/env bash
# The watching window on Windows as a user meets it, under Wine on an X display with a window
# manager (with-xvfb.sh --openbox). Wine is of the NT family, whose saver keeps the mouse off;
# the watching window is no saver and keeps it:
#  - "Quor31.exe --window 640x480" shows moving biots in a window of that client size;
#  - a right click opens the popup menu (kept as a screenshot), which Escape closes;
#  - "Pause" from the menu's keys stops the world; the pointer resting on a biot then shows the
#    tip that describes it (a tooltip of the common controls; kept as a screenshot);
#  - a biot file dropped on the paused window from an X drag (the Linux build's xdnd-drop; Wine
#    hands the drop to the window as WM_DROPFILES) shows its biot at the drop point at once
#    (kept as a screenshot); a file that is no biot file gets a box that says so;
#  - Ctrl+S on the paused biot under the pointer opens the common save dialog (kept as a
#    screenshot), which writes its biot file;
#  - a left click does not end the window;
#  - the close box ends it with code 0 and writes the population file, which the program itself
#    reads back, the dropped biot in it.
# Skips (77) where xdotool, ImageMagick or the drag source is missing. Run by make win-test.
# Usage: window-xvfb.sh <Quor31.exe> <box_probe.exe> <shots folder> <xdnd_drop>
set -uo pipefail
program=$1
probe=$2
shots=$3
dropTool=${4:-}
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
if [ ! -x "$dropTool" ]; then
    echo "window-xvfb.sh: skipped: no drag source at '$dropTool' (make build builds xdnd_drop)"
    exit 77
fi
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
windows() { "$wine" winepath -w "$1" 2> /dev/null | tr -d '\r'; }
# The biot to share: record 12 of a seeded world, a large one of seven arms, known by an
# identifier no new world hands out.
rm -f "$system/quor31.dat"
"$wine" "$program" --headless --seed 42 --frames 300 --save --quiet &&
    "$wine" "$program" --headless --export-biot 12 "$(windows "$work/shared.biot")" ||
    fail "no biot file to share"
markBiot "$work/shared.biot" 900000028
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

# A biot file dropped from the file manager's drag: the paused world shows its biot at once.
clientShot "$work/before-drop.png"
"$dropTool" root $((left + 320)) $((top + 240)) "$work/shared.biot" > /dev/null ||
    fail "the window took no drop"
for _ in $(seq 40); do
    clientShot "$work/dropped.png"
    [ "$(changed "$work/before-drop.png" "$work/dropped.png")" -gt 40 ] && break
    sleep 0.25
done
convert "$work/before-drop.png" "$work/dropped.png" -compose difference -composite \
    -threshold 0 -format '%@' info: > "$work/where.txt"
read -r where < "$work/where.txt"
echo "window: the dropped biot shows at $where in the client area"
[[ $where =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "the dropped biot does not show"
middleX=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2))
middleY=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
[ $((middleX - 320)) -le 2 ] && [ $((320 - middleX)) -le 2 ] &&
    [ $((middleY - 240)) -le 2 ] && [ $((240 - middleY)) -le 2 ] ||
    fail "the dropped biot is centred at $middleX,$middleY, not at the drop point 320,240"

# Ctrl+S on it, its tip beside the pointer: the common dialog saves it to a biot file.
xdotool mousemove $((left + 320)) $((top + 240)) mousemove_relative 1 0
"$wine" "$probe" shown tooltips_class32 10000 > /dev/null || fail "no tip for the dropped biot"
sleep 0.5
import -window root "$shots/window-dropped.png"
xdotool key ctrl+s
"$wine" "$probe" window "Save Biot" 20000 > /dev/null || fail "Ctrl+S opened no save dialog"
sleep 1
import -window root "$shots/window-save-dialog.png"
xdotool key ctrl+a type "$(windows "$work")\\saved.biot"
# The first Return may only close the name box's completion list.
for _ in 1 2 3; do
    xdotool key Return
    "$wine" "$probe" gone "#32770" 3000 > /dev/null 2>&1 && break
done
for _ in $(seq 40); do
    [ -s "$work/saved.biot" ] && break
    sleep 0.25
done
[ "$(stat -c %s "$work/saved.biot" 2> /dev/null)" = 550 ] || fail "the dialog wrote no biot file"
cmp -s <(tail -c +527 "$work/saved.biot" | head -c 4) <(tail -c +527 "$work/shared.biot" | head -c 4) ||
    fail "the saved biot is not the dropped one"
echo "window: Ctrl+S saved the biot under the pointer through the common dialog"

# A file that is no biot file: a box says so.
printf 'my best biot\n' > "$work/notes.biot"
"$dropTool" root $((left + 100)) $((top + 100)) "$work/notes.biot" > /dev/null ||
    fail "the window took no drop of the second file"
answer "Warning|OK|The biot in $(windows "$work/notes.biot") cannot be added: it is not a biot file (a biot file begins with \"QUORBIOT\")." Return "$shots/window-refused.png"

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
"$wine" "$program" --headless --dump 'C:\windows\system32\quor31.dat' 2> /dev/null |
    grep -q '"id": 900000028,' || fail "the dropped biot was not saved with the world"
echo "window: the close box ended it; $biots biots saved, the dropped one among them"
echo "window-xvfb.sh: passed; screenshots in $shots"
