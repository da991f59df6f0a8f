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
    'pass world/World.cpp             #include "biots/Habitat.h"'
    'pass platform/qt/Window.cpp      #include <QWidget>'
    'pass shell/Run.cpp               #include <vector>'
    'pass biots/Contacts.cpp          #include <emmintrin.h>'
    'fail world/Loop.cpp              #include "links/LinkManager.h"'
    'fail biots/Step.cpp              #include "world/OverlapIndex.h"'
    'fail biots/Step.cpp              #include "world/World.h"'
    'fail base/Random.cpp             #include "world/World.h"'
    'fail registry/Key.cpp            #include "settings/Settings.h"'
    'fail links/Links.cpp             #include "settings/Settings.h"'
    'fail settings/Dialog.cpp         #include "links/NetworkDialogs.h"'
    'fail platform/window/Window.cpp  #include "world/World.h"'
    'fail installer/Installer.cpp     #include "world/World.h"'
    'fail world/Display.cpp           #include <QWidget>'
    'fail links/Sockets.cpp           #include <sys/socket.h>'
    'fail world/Loop.cpp              #include <windows.h>'
    'pass platform/window/Frame.cpp   #include "platform/gdi/Gdi.h"'
    'pass platform/win32/Cues.cpp     #include "platform/sound/Sound.h"'
    'pass platform/saver/Host.cpp     #include "platform/saver/SaverHost.h"'
    'fail platform/sound/Cues.cpp     #include "platform/saver/CommandLine.h"'
    'fail platform/threads/Lock.cpp   #include "platform/system/System.h"'
    'fail platform/gdi/Bitmap.cpp     #include "platform/registry/RegistryStore.h"'
    'fail platform/qt/Window.cpp      #include "platform/win32/Win32Window.h"'
    'fail platform/window/Window.cpp  #include "platform/Loose.h"'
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

# A platform/ file outside every sub-layer (a new sub-folder not yet placed) is refused.
root="$work/case"
rm -rf "$root"
mkdir -p "$root/platform/posix"
printf '// a case\n' >"$root/platform/posix/Pipe.cpp"
output=$(python3 "$check" --root "$root" 2>&1)
if [ $? -ne 1 ] || [[ "$output" != *"platform/posix/Pipe.cpp:"* ]]; then
    echo "FAIL: platform/posix/Pipe.cpp, in no sub-layer, was not refused: $output"
    failures=$((failures + 1))
fi

# The tree itself keeps to the rule.
if ! python3 "$check" --root "$1"; then
    echo "FAIL: the source tree includes against the layering"
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "check-includes: all ${#cases[@]} cases and the tree as expected"
exit $((failures != 0))
