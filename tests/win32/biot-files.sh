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
# Runs a command and, when it fails, says what it printed and the code it ended with.
must() { # what failed, command...
    local what=$1 said code
    shift
    said=$("$@" 2>&1)
    code=$?
    [ "$code" = 0 ] || fail "$what (code $code): $(printf '%s' "$said" | tr -d '\r')"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
system=$WINEPREFIX/drive_c/windows/system32
export XDG_DATA_HOME=$work/linux/data XDG_CONFIG_HOME=$work/linux/config
export XDG_CONFIG_DIRS=$work/linux/etc-xdg SDL_AUDIODRIVER=dummy
linuxPopulation=$XDG_DATA_HOME/quorvane/quor31.dat
windows() { "$wine" winepath -w "$1" 2> /dev/null | tr -d '\r'; }

# Each side's program, the name it gives a file of this machine, and its population file.
onWindows() { "$wine" "$program" --headless "$@"; }
onLinux() { "$linux" --headless "$@"; }
fileOnWindows() { windows "$1"; }
fileOnLinux() { printf '%s' "$1"; }
populationOnWindows() { printf '%s' 'C:\windows\system32\quor31.dat'; }
populationOnLinux() { printf '%s' "$linuxPopulation"; }
forget() { rm -f "$system/quor31.dat" "$linuxPopulation"; }
# The number --dump gives the last record of a side's population file.
lastRecord() { # side
    "on$1" --dump "$("populationOn$1")" | tr -d '\r' |
        python3 -c 'import json, sys; print(len(json.load(sys.stdin)["biots"]) - 1)'
}
# A biot exported on one side, added to a new world on the other and exported there, then
# added and exported on the first side again: the same bytes every time.
roundTrip() { # first side, other side, seed of the first world
    local first=$1 other=$2 seed=$3 file=$work/$1.biot
    echo "$first -> $other -> $first"
    forget
    must "the $first world did not save" "on$first" --seed "$seed" --frames 300 --save --quiet
    must "no export on $first" "on$first" --export-biot 12 "$("fileOn$first" "$file")"
    local side from=$file there
    for side in "$other" "$first"; do
        there=$work/$first-via-$side.biot
        forget
        must "the $side world did not take the biot" "on$side" --new --seed $((seed + 1)) \
            --frames 0 --save --quiet --add-biot "$("fileOn$side" "$from")"
        must "no export on $side" "on$side" --export-biot "$(lastRecord "$side")" \
            "$("fileOn$side" "$there")"
        cmp "$file" "$there" || fail "the biot came back from $side changed"
        from=$there
    done
    echo "  the same 550 bytes on both sides: $(od -An -c -N8 "$file" | tr -d ' ')..., sha256" \
        "$(sha256sum < "$file" | cut -c1-16)"
}
roundTrip Linux Windows 42
roundTrip Windows Linux 5

echo "refused on Windows as on Linux: code 2, the same words, nothing added"
printf 'my best biot\n' > "$work/notes.biot"
head -c 200 "$work/Linux.biot" > "$work/cut.biot"
mkdir "$work/folder.biot"
forget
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
