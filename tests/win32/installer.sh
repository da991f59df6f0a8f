#!/usr/bin/env bash
# The installer on Windows as a user meets it, end to end under Wine on an X display with a
# window manager (with-xvfb.sh --openbox): every question and report is a real message box,
# read back from the screen as it is shown (box-probe: its icon, buttons and text) and answered
# with keys.
#  - Installing from a folder named outside the ANSI code page ("C:\Тест Quorvane") records it
#    in the registry as it is, puts the saver into the system directory, makes the three shell
#    links pointing into it and an entry in Settings > Apps, ties biot files (.biot) to the
#    program for this user (read back with reg query; opening one through the tie starts a
#    watching window with its biot added), and opens the read-me in Notepad.
#  - Removing with a saver it may not delete names what stayed; with populations in the system
#    directory and in the user's own folder (and damaged ones kept aside), all of them go, and so
#    does the tie of biot files.
#  - Removing again takes the saver and reports the removal; the registry values stay.
# The first question and the read-me as Notepad shows it are kept as screenshots. Skips (77)
# without xdotool or ImageMagick.
# Usage: installer.sh <distribution folder> <box_probe.exe> <shots folder>
set -uo pipefail
distribution=$1
probe=$2
shots=$3
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?installer.sh: WINEPREFIX must name the Wine prefix of the test run}"
: "${DISPLAY:?installer.sh: DISPLAY must name an X display (tests/win32/with-xvfb.sh)}"

fail() {
    echo "installer.sh: $*" >&2
    exit 1
}
# shellcheck source=tests/win32/desktop.sh
source "$(dirname "$0")/desktop.sh"
requireTools installer.sh xdotool import convert iconv
installerPid=
work=$(mktemp -d)
cleanup() {
    [ -n "$installerPid" ] && kill "$installerPid" 2> /dev/null
    "$wine" taskkill /f /im notepad.exe > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"
# The Wine of the tests before ran without a display: its programs go first.
wineserver -k > /dev/null 2>&1
wineserver -w

drive=$WINEPREFIX/drive_c
system=$drive/windows/system32
folderName='Тест Quorvane'
dist=$drive/$folderName
windowsDist="C:\\$folderName"
unix() { "$wine" winepath -u "$("$wine" cmd /c echo "$1" | tr -d '\r')" | tr -d '\r'; }
windows() { "$wine" winepath -w "$1" | tr -d '\r'; }
programs="$(unix '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/Quorvane 3.1"
own=$(unix '%LOCALAPPDATA%')/Quorvane
installKey='HKEY_LOCAL_MACHINE\Software\Quorvane\3.1'
appsKey='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane 3.1'

# A value as the registry holds it, from regedit's export (UTF-16, so any character comes back
# as it is); empty when there is none. The name @ is the key's default value.
registry() {
    rm -f "$work/export.reg"
    "$wine" regedit /E "$(windows "$work/export.reg")" "$1" > /dev/null 2>&1
    [ -f "$work/export.reg" ] || return 0
    local name="\"$2\""
    [ "$2" = @ ] && name=@
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' |
        sed -n "s/^$name=\"\\(.*\\)\"\$/\\1/p" | sed 's/\\\\/\\/g; s/\\"/"/g'
}
biotKey='HKCU\Software\Classes\.biot'
typeKey='HKCU\Software\Classes\Quorvane.Biot'
typeKeyFull='HKEY_CURRENT_USER\Software\Classes\Quorvane.Biot'
# What reg query says of a value: its type and data ("REG_SZ Quorvane.Biot"); nothing when the
# key or the value is not there. /ve asks for the default value.
query() {
    "$wine" reg query "$1" "${@:2}" 2> /dev/null | tr -d '\r' |
        sed -n 's/^ *\([^ ].*[^ ]\|(Default)\) \+\(REG_[A-Z_]*\) \+\(.*\)$/\2 \3/p'
}

start() { # the installer in the distribution folder, with its arguments
    (cd "$dist" && exec "$wine" installer.exe "$@") > "$work/installer.log" 2>&1 &
    installerPid=$!
}
ended() {
    endsWithCodeZero "$installerPid" "the installer, after its last box," "$work/installer.log"
    installerPid=
}

rm -rf "$dist" "$programs" "$own"
mkdir -p "$dist"
cp "$distribution"/* "$dist/"

echo "installing from $windowsDist: Start Menu yes, the screen saver yes, dial-up no"
start install
answer "Question|Yes No|Would you like to add Quorvane to the Start Menu?" y "$shots/installer-question.png"
answer "Question|Yes No| Would you like to install the Quorvane screen saver too?" y
answer "Question|Yes No|Does your computer dial to access the network?" n
answer "Information|OK|The screen saver is now available for selection in the Display Properties dialog." Return
"$wine" "$probe" window "Readme.txt - Notepad" 20000 > /dev/null || fail "Notepad did not open the read-me"
sleep 1 # Notepad's first paint
import -window root "$shots/readme-notepad.png"
"$wine" taskkill /f /im notepad.exe > /dev/null 2>&1
ended

[ "$(registry "$installKey" directory)" = "$windowsDist" ] ||
    fail "directory is '$(registry "$installKey" directory)'"
[ "$(registry "$installKey" dialup)" = "0" ] || fail "dialup is '$(registry "$installKey" dialup)'"
[ -f "$system/Quorvane 3,1.scr" ] || fail "the saver is not in the system directory"
[ ! -e "$dist/Quorvane 3,1.scr" ] || fail "the copied saver is still in the distribution"
for link in Quorvane.lnk "Quorvane Help.lnk" Readme.lnk; do
    [ -s "$programs/$link" ] || fail "no Start-Menu link $link"
done
target=$("$wine" "$probe" link "$(windows "$programs/Quorvane.lnk")" | tr -d '\r')
[ "$target" = "$windowsDist\\Quor31.exe"$'\n'"$windowsDist" ] || fail "the program link: $target"
[ "$(registry "$appsKey" DisplayName)" = "Quorvane 3.14" ] || fail "no entry in Settings > Apps"
[ "$(registry "$appsKey" UninstallString)" = "\"$windowsDist\\installer.exe\"" ] ||
    fail "the Apps entry removes with '$(registry "$appsKey" UninstallString)'"
[ "$(query "$biotKey" /ve)" = "REG_SZ Quorvane.Biot" ] ||
    fail ".biot is not tied to Quorvane: '$(query "$biotKey" /ve)'"
[ "$(query "$biotKey" /v "Content Type")" = "REG_SZ application/x-quorvane-biot" ] ||
    fail ".biot has the content type '$(query "$biotKey" /v "Content Type")'"
[ "$(query "$typeKey" /ve)" = "REG_SZ Quorvane biot" ] || fail "the type has no description"
command=$(registry "$typeKeyFull\\shell\\open\\command" @)
[ "$command" = "\"$windowsDist\\Quor31.exe\" --window --add-biot \"%1\"" ] ||
    fail "biot files open with '$command'"
[ "$(registry "$typeKeyFull\\DefaultIcon" @)" = "\"$windowsDist\\Quor31.exe\",0" ] ||
    fail "biot files show the icon '$(registry "$typeKeyFull\\DefaultIcon" @)'"
echo "  reg query $biotKey: $(query "$biotKey" /ve); Content Type $(query "$biotKey" /v "Content Type")"
echo "  reg query $typeKey: $(query "$typeKey" /ve); open: $command"

# Opening a biot file as Explorer does: the tie's command line, %1 the file, starts a watching
# window with the file's biot, biot 28 of a seeded world, which the window's close box saves.
# (Wine's own "start" reads only the computer's classes, not this user's, so the command line the
# installer wrote is run here as Explorer would run it.)
rm -f "$system/quor31.dat"
(cd "$dist" && "$wine" Quor31.exe --headless --seed 42 --frames 300 --save --quiet &&
    "$wine" Quor31.exe --headless --export-biot 12 "$(windows "$work/shared.biot")") ||
    fail "no biot file to open"
markBiot "$work/shared.biot" 900000028
rm -f "$system/quor31.dat"
opener=${command#\"}
opener=${opener%%\"*}
arguments=${command#"\"$opener\" "}
[ "$arguments" = '--window --add-biot "%1"' ] || fail "the command line's arguments: $arguments"
"$wine" "$opener" --window --add-biot "$(windows "$work/shared.biot")" > "$work/opened.log" 2>&1 &
place=$("$wine" "$probe" window "Quorvane 3.14" 20000 | tr -d '\r') ||
    fail "opening a biot file started no window"
read -r _ left top right bottom <<< "$place"
for _ in $(seq 60); do
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
        "$work/opened.png"
    [ "$(coloured "$work/opened.png")" -gt 200 ] && break
    sleep 0.5
done
"$wine" "$probe" close "Quorvane 3.14" || fail "the watching window cannot be closed"
for _ in $(seq 100); do
    [ -s "$system/quor31.dat" ] && break
    sleep 0.2
done
wineserver -w
"$wine" "$dist/Quor31.exe" --headless --dump 'C:\windows\system32\quor31.dat' 2> /dev/null |
    grep -q '"id": 900000028,' || fail "the window opened with the biot file does not hold its biot"
rm -f "$system/quor31.dat"
echo "installed: the folder in the registry as it is, the saver, three links into it, the Apps entry,"
echo "  biot files tied to the program (a double click opens one in a watching window)"

echo "removing, with a saver that may not be deleted and populations in both places"
echo saved > "$system/quor31.dat"
echo damaged > "$system/quor31.dat.bad"
mkdir -p "$own"
echo saved > "$own/quor31.dat"
echo damaged > "$own/quor31.dat.bad"
"$wine" cmd /c attrib +r 'C:\windows\system32\Quorvane 3,1.scr' > /dev/null 2>&1
start
answer "Question|Yes No| Would you like to REMOVE the Quorvane 3.1 Screen Saver?" y
answer 'Warning|OK|These could not be removed:\n\nC:\windows\system32\Quorvane 3,1.scr\n\nRun the installer again as an administrator to remove them.' Return
ended
[ -f "$system/Quorvane 3,1.scr" ] || fail "the saver that could not be deleted is gone"
for file in "$system/quor31.dat" "$system/quor31.dat.bad" "$own"; do
    [ ! -e "$file" ] || fail "$file is still there"
done
[ ! -e "$programs" ] || fail "the Start-Menu folder is still there"
[ -z "$(registry "$appsKey" DisplayName)" ] || fail "the Apps entry is still there"
"$wine" reg query "$biotKey" > /dev/null 2>&1 && fail "biot files are still tied to the program"
"$wine" reg query "$typeKey" > /dev/null 2>&1 && fail "the type of biot files is still there"
echo "removed: reg query finds neither $biotKey nor $typeKey"

echo "removing again, the saver deletable now"
"$wine" cmd /c attrib -r 'C:\windows\system32\Quorvane 3,1.scr' > /dev/null 2>&1
start
answer "Question|Yes No| Would you like to REMOVE the Quorvane 3.1 Screen Saver?" y
answer 'Information|OK|The screen saver and links have been removed.\nNow you can delete the Quorvane directory.' Return
ended
[ ! -e "$system/Quorvane 3,1.scr" ] || fail "the saver is still installed"
[ "$(registry "$installKey" directory)" = "$windowsDist" ] || fail "removing changed the registry"
echo "installer.sh: passed; screenshots in $shots"
rm -rf "$dist"
