#!/usr/bin/env bash
# A biot file is the same bytes on Linux and on Windows: a biot exported by the Linux program,
# added to a Windows world under Wine and exported from it again, comes back byte for byte, and
# so does one that goes the other way. The Windows program refuses what the Linux one refuses,
# with the same words and code 2, adding nothing. Run by make win-test, with WINEPREFIX set.
# Usage: biot-files.sh <Quor31.exe> <Linux Quor31>; exits 77 (skipped) without the Linux program.
set -uo pipefail
program=$1
linux=$2
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?biot-files.sh: WINEPREFIX must name the Wine prefix of the test run}"
if [ ! -x "$linux" ]; then
    echo "biot-files.sh: skipped: no Linux program at $linux (make build)"
    exit 77
fi
fail() {
    echo "biot-files.sh: $*" >&2
    exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
system=$WINEPREFIX/drive_c/windows/system32
export XDG_DATA_HOME=$work/linux/data XDG_CONFIG_HOME=$work/linux/config
export XDG_CONFIG_DIRS=$work/linux/etc-xdg SDL_AUDIODRIVER=dummy
linuxPopulation=$XDG_DATA_HOME/quorvane/quor31.dat
windows() { "$wine" winepath -w "$1" 2> /dev/null | tr -d '\r'; }
onWindows() { "$wine" "$program" --headless "$@"; }
onLinux() { "$linux" --headless "$@"; }
# The number --dump gives the last record of a population file.
lastRecord() {
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["biots"]) - 1)'
}

echo "Linux -> Windows -> Linux"
onLinux --seed 42 --frames 300 --save --quiet || fail "the Linux world did not save"
onLinux --export-biot 12 "$work/from-linux.biot" || fail "the Linux program exported nothing"
rm -f "$system/quor31.dat"
onWindows --new --seed 7 --frames 0 --save --quiet --add-biot "$(windows "$work/from-linux.biot")" ||
    fail "the Windows world did not take the Linux biot"
last=$(onWindows --dump 'C:\windows\system32\quor31.dat' | tr -d '\r' | lastRecord) ||
    fail "the Windows population cannot be read back"
onWindows --export-biot "$last" "$(windows "$work/via-windows.biot")" ||
    fail "the Windows program exported nothing"
cmp "$work/from-linux.biot" "$work/via-windows.biot" ||
    fail "the biot came back from Windows changed"
rm -f "$linuxPopulation"
onLinux --new --seed 8 --frames 0 --save --quiet --add-biot "$work/via-windows.biot" ||
    fail "the Linux world did not take the biot back"
last=$(onLinux --dump "$linuxPopulation" | lastRecord)
onLinux --export-biot "$last" "$work/back-on-linux.biot" || fail "no export on Linux"
cmp "$work/from-linux.biot" "$work/back-on-linux.biot" || fail "the biot came back to Linux changed"
echo "  $(od -An -c -N8 "$work/from-linux.biot" | tr -d ' '): the same 550 bytes on both sides," \
    "sha256 $(sha256sum < "$work/from-linux.biot" | cut -c1-16)"

echo "Windows -> Linux -> Windows"
rm -f "$system/quor31.dat"
onWindows --seed 5 --frames 300 --save --quiet || fail "the Windows world did not save"
onWindows --export-biot 4 "$(windows "$work/from-windows.biot")" || fail "no export on Windows"
rm -f "$linuxPopulation"
onLinux --new --seed 9 --frames 0 --save --quiet --add-biot "$work/from-windows.biot" ||
    fail "the Linux world did not take the Windows biot"
last=$(onLinux --dump "$linuxPopulation" | lastRecord)
onLinux --export-biot "$last" "$work/via-linux.biot" || fail "no export on Linux"
cmp "$work/from-windows.biot" "$work/via-linux.biot" || fail "the biot came back from Linux changed"
rm -f "$system/quor31.dat"
onWindows --new --seed 10 --frames 0 --save --quiet --add-biot "$(windows "$work/via-linux.biot")" ||
    fail "the Windows world did not take the biot back"
last=$(onWindows --dump 'C:\windows\system32\quor31.dat' | tr -d '\r' | lastRecord)
onWindows --export-biot "$last" "$(windows "$work/back-on-windows.biot")" || fail "no export"
cmp "$work/from-windows.biot" "$work/back-on-windows.biot" ||
    fail "the biot came back to Windows changed"
echo "  the same 550 bytes on both sides, sha256 $(sha256sum < "$work/from-windows.biot" | cut -c1-16)"

echo "refused on Windows as on Linux: code 2, the same words, nothing added"
printf 'my best biot\n' > "$work/notes.biot"
head -c 200 "$work/from-linux.biot" > "$work/cut.biot"
mkdir "$work/folder.biot"
rm -f "$system/quor31.dat"
for bad in notes cut folder missing; do
    file=$work/$bad.biot
    linuxSays=$(onLinux --frames 10 --save --add-biot "$file" 2>&1)
    linuxCode=$?
    windowsSays=$(onWindows --frames 10 --save --add-biot "$(windows "$file")" 2>&1 | tr -d '\r')
    windowsCode=$?
    [ "$linuxCode" = 2 ] && [ "$windowsCode" = 2 ] ||
        fail "$bad: codes $linuxCode on Linux, $windowsCode on Windows"
    [ "${linuxSays#*"$file": }" = "${windowsSays#*"$(windows "$file")": }" ] ||
        fail "$bad: Linux says '$linuxSays', Windows '$windowsSays'"
    [ ! -e "$system/quor31.dat" ] || fail "$bad: the Windows run saved a population"
    echo "  $bad: ${windowsSays#*: }"
done
echo "biot-files.sh: passed"
