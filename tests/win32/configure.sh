#!/usr/bin/env bash
# The configure mode on Windows, end to end under Wine on an X display (Xvfb): "Quor31 /c"
# shows the settings dialog with the system's own controls; keys typed as a user would change a
# radio button, a list and a check box, answer a message box, open the network settings over it
# and close them again, and Enter (OK) writes the values, which Wine's own reg reads back from the real registry.
# Screenshots of each stage go to the shots folder. Run by make win-test through with-xvfb.sh,
# with WINEPREFIX set; skipped (77) without xdotool or ImageMagick.
# Usage: configure.sh <Quor31.exe> <shots folder>
set -euo pipefail
program=$1
shots=$2
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?configure.sh: WINEPREFIX must name the Wine prefix of the test run}"
: "${DISPLAY:?configure.sh: DISPLAY must name an X display (tests/win32/with-xvfb.sh)}"
for tool in xdotool import; do
    if ! command -v "$tool" > /dev/null 2>&1; then
        echo "configure.sh: skipped: $tool is not installed (bash scripts/install-deps.sh win)"
        exit 77
    fi
done

fail() {
    echo "configure.sh: $*" >&2
    exit 1
}
saverKey='HKEY_CURRENT_USER\Software\Quorvane\Saver\3.1'
windowKey='HKEY_CURRENT_USER\Software\Quorvane\Window\3.1'
# The value's data as `reg query` prints it ("    chance    REG_DWORD    0x18").
registry() {
    "$wine" reg query "$1" /v "$2" 2> /dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

mkdir -p "$shots"
saver_pid=
cleanup() {
    [ -n "$saver_pid" ] && kill "$saver_pid" 2> /dev/null
    # The tests after this one run with the stored settings' defaults.
    "$wine" reg delete "$saverKey" /f > /dev/null 2>&1
    "$wine" reg delete "$windowKey" /f > /dev/null 2>&1
    true
}
trap cleanup EXIT

# Debian's Wine does not load its own fonts from where fonts-wine puts them; the captions' close
# box glyph comes from Marlett, which a prefix's font folder serves.
marlett=/usr/share/wine/fonts/marlett.ttf
[ -f "$marlett" ] && cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"

# An empty store: the dialog shows the defaults, and OK stores every value.
"$wine" reg delete "$saverKey" /f > /dev/null 2>&1 || true
"$wine" reg delete "$windowKey" /f > /dev/null 2>&1 || true

screen_hash() { import -window root rgb:- 2> /dev/null | md5sum | cut -d' ' -f1; }
# Waits until the screen differs from the hash given and then holds still for a moment.
settle_after() {
    local before=$1 last now
    for _ in $(seq 1 100); do
        now=$(screen_hash)
        if [ "$now" != "$before" ] && [ "$now" = "${last:-}" ]; then
            return 0
        fi
        last=$now
        sleep 0.3
    done
    fail "the screen did not change"
}
shot() { import -window root "$shots/$1.png"; }
keys() {
    local before
    before=$(screen_hash)
    xdotool key --delay 80 "$@"
    settle_after "$before"
}

# The colours of the screen's centre, where the dialog opens, and of a corner, where it never is.
centre_and_corner() {
    import -window root png:- 2> /dev/null |
        convert - -format '%[hex:u.p{512,384}] %[hex:u.p{5,5}]' info: 2> /dev/null
}

# A desktop of Wine's own draws the windows' frames and captions without a window manager. The
# dialog is up once the centre is no longer the colour of the desktop around it.
"$wine" explorer /desktop=quorvane,1024x768 "$program" /c > /dev/null 2>&1 &
saver_pid=$!
for _ in $(seq 1 100); do
    read -r centre corner <<< "$(centre_and_corner)"
    if [ -n "${corner:-}" ] && [ "$centre" != "$corner" ]; then
        break
    fi
    sleep 0.3
done
[ -n "${corner:-}" ] && [ "$centre" != "$corner" ] || fail "the settings dialog did not open"
settle_after "" # no hash to leave: only until the screen holds still
shot configure-opened
# Over the desktop, away from the dialog: the keys go to the active window, the dialog.
xdotool mousemove 5 5

# The focus starts on the session's first radio button: Down chooses "Stay with current
# population"; a tab reaches "Erase Current Population", whose press says in a message box that
# there is nothing to erase (a fresh prefix has no population file), and Enter closes the box.
keys Down Tab space
shot configure-erase
keys Return
# The next tab reaches the mutation rate list, Down takes its next entry; eight more reach
# "Turn off sounds", which Space checks.
keys Tab Down Tab Tab Tab Tab Tab Tab Tab Tab space
shot configure-changed
# "&Network..." opens the network settings over the dialog; Escape closes them again.
keys alt+n
shot configure-network
keys Escape
keys Return

for _ in $(seq 1 50); do
    kill -0 "$saver_pid" 2> /dev/null || break
    sleep 0.2
done
kill -0 "$saver_pid" 2> /dev/null && fail "OK did not end the configure mode"
saver_pid=

[ "$(registry "$saverKey" startNew)" = "0x0" ] || fail "startNew is '$(registry "$saverKey" startNew)'"
[ "$(registry "$saverKey" chance)" = "0x18" ] || fail "chance is '$(registry "$saverKey" chance)'"
[ "$(registry "$saverKey" sound)" = "0x0" ] || fail "sound is '$(registry "$saverKey" sound)'"
# Values left alone are stored too, with their defaults: the stored settings are complete.
[ "$(registry "$saverKey" population)" = "0x14" ] ||
    fail "population is '$(registry "$saverKey" population)'"
echo "configure: OK stored startNew 0, chance 24, sound 0 (and population 20 untouched)"
