#!/usr/bin/env bash
# The installer on Windows, end to end under Wine: installing from an unpacked distribution
# records it in the registry (read back with Wine's own reg), puts the saver into the system
# directory and the three shell links into the Start Menu; removing takes the saver, the
# population file and the links away and leaves the registry. Run by make win-test.
# Usage: installer.sh <installer.exe> <Quor31.exe>
set -euo pipefail
installer=$1
saver=$2
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?installer.sh: WINEPREFIX must name the Wine prefix of the test run}"

fail() {
    echo "installer.sh: $*" >&2
    exit 1
}
# The value's data as `reg query` prints it ("    directory    REG_SZ    C:\dist").
registry() {
    "$wine" reg query 'HKEY_LOCAL_MACHINE\Software\Quorvane\3.1' /v "$1" 2> /dev/null |
        tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"
}

drive=$WINEPREFIX/drive_c
dist=$drive/quorvane-dist
system=$drive/windows/system32
rm -rf "$dist"
mkdir -p "$dist"
cp "$installer" "$dist/installer.exe"
cp "$saver" "$dist/Quorvane 3,1.scr"
programs=$("$wine" cmd /c echo '%APPDATA%' | tr -d '\r')
programs=$("$wine" winepath -u "$programs" | tr -d '\r')"/Microsoft/Windows/Start Menu/Programs"
folder="$programs/Quorvane 3.1"

# Install: Start Menu yes, the screen saver yes, dial-up no.
(cd "$dist" && QUORVANE_INSTALLER_ANSWERS=yes,yes,no "$wine" installer.exe install) ||
    fail "installing failed"
[ "$(registry directory)" = 'C:\quorvane-dist' ] || fail "directory is '$(registry directory)'"
[ "$(registry dialup)" = "0" ] || fail "dialup is '$(registry dialup)'"
[ -f "$system/Quorvane 3,1.scr" ] || fail "the saver is not in the system directory"
[ ! -e "$dist/Quorvane 3,1.scr" ] || fail "the copied saver is still in the distribution"
for link in Quorvane.lnk "Quorvane Help.lnk" Readme.lnk; do
    [ -s "$folder/$link" ] || fail "no Start-Menu link $link"
done
grep -aq 'quorvane-dist\\Quor31.exe' "$folder/Quorvane.lnk" || fail "the program link's target"
echo "installed: registry, system directory and three Start-Menu links"

# Remove, with a population file to take away too.
echo saved > "$system/quor31.dat"
(cd "$dist" && QUORVANE_INSTALLER_ANSWERS=yes "$wine" installer.exe) || fail "removing failed"
[ ! -e "$system/Quorvane 3,1.scr" ] || fail "the saver is still installed"
[ ! -e "$system/quor31.dat" ] || fail "the population file is still there"
[ ! -e "$folder" ] || fail "the Start-Menu folder is still there"
[ "$(registry directory)" = 'C:\quorvane-dist' ] || fail "removing changed the registry"
echo "removed: saver, population file and links gone, the registry kept"
rm -rf "$dist"
