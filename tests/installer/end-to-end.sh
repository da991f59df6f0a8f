#!/usr/bin/env bash
# The distribution from end to end: made from this build, unpacked in a fresh folder, installed
# with scripted answers (in Qt message boxes under Xvfb where it is installed, and on the
# terminal), then removed again.
#
#   end-to-end.sh <source folder> <build folder>
set -euo pipefail

source_dir=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-dist-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "end-to-end: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log"; cat "$log"; } >&2
  done
  exit 1
}

bash "$source_dir/scripts/make-dist.sh" "$build" "$work/out" > "$work/make-dist.log" 2>&1 ||
  fail "make-dist failed"
tarballs=("$work"/out/quorvane-*.tar.gz)
[ -f "${tarballs[0]}" ] || fail "no tarball"
mkdir "$work/unpacked"
tar -xzf "${tarballs[0]}" -C "$work/unpacked"
dist=$(echo "$work"/unpacked/quorvane-*)
[ -d "$dist" ] || fail "the tarball holds no quorvane folder"

for file in Quor31 "Quorvane 3,1.scr" installer; do
  [ -x "$dist/$file" ] || fail "$file is missing or not executable"
done
for file in Readme.txt quorvane.png; do
  [ -f "$dist/$file" ] || fail "$file is missing"
done
cmp -s "$dist/Quor31" "$dist/Quorvane 3,1.scr" || fail "the saver is not the program"
if [ -f "$source_dir/resources/help/quor31.html" ]; then
  [ -f "$dist/quor31.html" ] || fail "the help page is missing"
fi

# Nothing but the system's libraries: none missing, none from the build or the sources.
for program in Quor31 installer; do
  libraries=$(ldd "$dist/$program") || fail "ldd $program failed"
  if grep -q "not found" <<< "$libraries"; then
    fail "$program needs a library that is not there: $libraries"
  fi
  if grep -F -q -e "$(realpath "$build")" -e "$(realpath "$source_dir")" <<< "$libraries"; then
    fail "$program loads a library from the build tree: $libraries"
  fi
done

# A home of our own, and an xdg-open that notes how it was started.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_DIRS="$work/etc-xdg"
mkdir -p "$HOME" "$work/bin"
cat > "$work/bin/xdg-open" << SCRIPT
#!/bin/sh
{ pwd -P; printf '%s\n' "\$@"; } > "$work/viewer.part" && mv "$work/viewer.part" "$work/viewer"
SCRIPT
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY

# The program runs from the unpacked folder alone: its sounds, cursors and icons are inside it.
(cd "$dist" && timeout 60 ./Quor31 --headless --frames 20 --seed 7 --quiet --png "$work/world.png" \
  > "$work/headless.log" 2>&1) || fail "Quor31 does not run from the unpacked folder"
[ -s "$work/world.png" ] || fail "the headless run wrote no picture"

system_dir="$XDG_DATA_HOME/quorvane"
menu="$XDG_DATA_HOME/applications/Quorvane 3.1"
store="$XDG_CONFIG_DIRS/quorvane/machine.reg"

wait_for_viewer() {
  for _ in $(seq 1 200); do
    [ -f "$work/viewer" ] && return 0
    sleep 0.05
  done
  return 1
}

# Install: menu links yes, screen saver yes, dialling no. Under an X server of its own where Xvfb
# is installed, which picks a free display itself (-displayfd): a display another test holds is
# never taken.
runner=()
if command -v Xvfb > /dev/null; then
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$work/displayfd" \
    2> "$work/xvfb.txt" &
  xvfb=$!
  trap 'kill "$xvfb" 2> /dev/null; rm -rf "$work"' EXIT
  read -r -t 60 display < "$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
  runner=(env DISPLAY=":$display")
fi
(cd "$dist" && QUORVANE_INSTALLER_ANSWERS=yes,yes,no timeout 60 "${runner[@]}" ./installer install \
  < /dev/null > "$work/install.log" 2>&1) || fail "the installer failed"

if [ ${#runner[@]} -gt 0 ] && grep -F -q "Would you like" "$work/install.log"; then
  fail "under Xvfb the questions went to the terminal, not to Qt message boxes"
fi
[ -x "$system_dir/Quorvane 3,1.scr" ] || fail "the saver is not in the system directory"
cmp -s "$system_dir/Quorvane 3,1.scr" "$dist/Quor31" || fail "the installed saver differs"
[ ! -e "$dist/Quorvane 3,1.scr" ] || fail "the saver was copied, not moved"
for entry in Quorvane.desktop "Quorvane Help.desktop" Readme.desktop; do
  [ -f "$menu/$entry" ] || fail "no $entry in the menu folder"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$menu/$entry" > "$work/validate.log" 2>&1 || fail "$entry is not valid"
  fi
done
grep -F -q "Exec=$dist/Quor31" "$menu/Quorvane.desktop" || fail "the menu entry does not start Quor31"
grep -F -q "\"directory\"=\"$dist\"" "$store" || fail "no directory in $store"
grep -F -q '"dialup"="0"' "$store" || fail "no dialup in $store"
wait_for_viewer || fail "the read-me viewer was not started"
[ "$(cat "$work/viewer")" = "$(realpath "$dist")
Readme.txt" ] || fail "the viewer was started as: $(cat "$work/viewer")"

# Again on the terminal, answering no: the questions are printed, and nothing is asked of a
# display.
rm -f "$work/viewer"
(cd "$dist" && QUORVANE_INSTALLER_ANSWERS=no,no timeout 60 ./installer install < /dev/null \
  > "$work/terminal.log" 2>&1) || fail "the installer failed on the terminal"
grep -F -q "Would you like to add Quorvane to the applications menu?" "$work/terminal.log" ||
  fail "the terminal shows no question"
grep -F -q " Would you like to install the Quorvane screen saver too?" "$work/terminal.log" ||
  fail "the terminal shows no saver question"
wait_for_viewer || fail "the read-me viewer was not started from the terminal run"

# A display that takes the connection but never answers: after the probe's time limit the
# questions go to the terminal, and nothing hangs. The silent server listens where libxcb looks
# first for a local display, an abstract socket, under a number no other server holds.
if command -v python3 > /dev/null; then
  python3 - "$work/silent-display" > "$work/silent-display.log" 2>&1 << 'PY' &
import os, socket, sys, time
server = socket.socket(socket.AF_UNIX)
for number in range(4000, 5000):
    try:
        server.bind("\0/tmp/.X11-unix/X%d" % number)
        break
    except OSError:
        pass
server.listen(4)
with open(sys.argv[1] + ".part", "w") as out:
    out.write(str(number))
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.settimeout(1)
held = []
deadline = time.monotonic() + 90
while time.monotonic() < deadline:
    try:
        held.append(server.accept()[0])
        print("accepted", flush=True)
    except socket.timeout:
        pass
PY
  listener=$!
  for _ in $(seq 1 100); do
    [ -f "$work/silent-display" ] && break
    sleep 0.05
  done
  [ -f "$work/silent-display" ] || fail "the silent display did not start"
  (cd "$dist" && DISPLAY=":$(cat "$work/silent-display")" QUORVANE_INSTALLER_ANSWERS=no,no \
    timeout 60 ./installer install < /dev/null > "$work/silent.log" 2>&1) ||
    fail "the installer failed or hung with a display that never answers"
  kill "$listener" 2> /dev/null || true
  grep -F -q "Would you like to add Quorvane to the applications menu?" "$work/silent.log" ||
    fail "with a display that never answers, the questions did not reach the terminal"
  if ldd "$dist/installer" | grep -q libQt6Widgets; then
    grep -q accepted "$work/silent-display.log" || fail "the installer did not try the display"
  fi
  rm -f "$work/silent-display.log"
fi

# Remove.
echo population > "$system_dir/quor31.dat"
(cd "$dist" && QUORVANE_INSTALLER_ANSWERS=yes timeout 60 "${runner[@]}" ./installer \
  < /dev/null > "$work/remove.log" 2>&1) || fail "the removal failed"
[ ! -e "$system_dir/Quorvane 3,1.scr" ] || fail "the saver is still installed"
[ ! -e "$system_dir/quor31.dat" ] || fail "the population file is still there"
[ ! -e "$menu" ] || fail "the menu folder is still there"
[ ! -e "$XDG_CONFIG_HOME/menus/applications-merged/quorvane-3.1.menu" ] || fail "the menu merge file is still there"
[ -f "$store" ] || fail "the registry went too"
[ -x "$dist/Quor31" ] || fail "the installation folder was touched"
echo "end-to-end: installed and removed ${runner:+under Xvfb and }on the terminal"
