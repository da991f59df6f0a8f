#!/usr/bin/env bash
# The include check: each case is a one-file tree with one include; the check must pass the
# includes the layering allows and fail (naming the file and line) those it forbids.
set -uo pipefail
check="$1/scripts/check-includes.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# expected  file                      include line
cases=(
    'pass world/Loop.cpp              #include "biots/Biot.h"'
    'pass links/Links.cpp             #include "world/WorldLinks.h"'
    'pass settings/Dialog.cpp         #include "world/World.h"'
    'pass shell/Saver.cpp             #include "links/NetworkDialogs.h"'
    'pass biots/Step.cpp              #include "world/World.h"'
    'pass platform/qt/Window.cpp      #include <QWidget>'
    'pass shell/Run.cpp               #include <vector>'
    'pass biots/Contacts.cpp          #include <emmintrin.h>'
    'fail world/Loop.cpp              #include "links/LinkManager.h"'
    'fail biots/Step.cpp              #include "world/OverlapIndex.h"'
    'fail base/Random.cpp             #include "world/World.h"'
    'fail registry/Key.cpp            #include "settings/Settings.h"'
    'fail links/Links.cpp             #include "settings/Settings.h"'
    'fail settings/Dialog.cpp         #include "links/NetworkDialogs.h"'
    'fail platform/window/Window.cpp  #include "world/World.h"'
    'fail installer/Installer.cpp     #include "world/World.h"'
    'fail world/Display.cpp           #include <QWidget>'
    'fail links/Sockets.cpp           #include <sys/socket.h>'
    'fail world/Loop.cpp              #include <windows.h>'
)
for entry in "${cases[@]}"; do
    read -r expected file include <<<"$entry"
    root="$work/case"
    rm -rf "$root"
    mkdir -p "$root/$(dirname "$file")"
    printf '// a case\n%s\n' "$include" >"$root/$file"
    output=$(python3 "$check" --root "$root" 2>&1)
    rc=$?
    if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
        echo "FAIL: $file with $include was refused: $output"
        failures=$((failures + 1))
    elif [ "$expected" = fail ] && { [ $rc -ne 1 ] || [[ "$output" != *"$file:2:"* ]]; }; then
        echo "FAIL: $file with $include was not refused at line 2 (exit $rc): $output"
        failures=$((failures + 1))
    fi
done

# The tree itself keeps to the rule.
if ! python3 "$check" --root "$1"; then
    echo "FAIL: the source tree includes against the layering"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "check-includes: all ${#cases[@]} cases and the tree as expected"
exit $((failures != 0))
