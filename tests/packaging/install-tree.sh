#!/usr/bin/env bash
# The install tree: this build installed with `cmake --install --prefix /usr` into a staging
# folder (DESTDIR), as a distribution's packaging does. Checks what lies where, that every
# desktop entry validates and starts the installed program, the biot file's MIME type (read by
# xmllint and by update-mime-database in a scratch folder), the hack's description, the manual
# page, and runs the installed program from the tree: headless, as the hack, the biot files'
# desktop entry opening a biot file in a watching window, and the settings dialog's "Need
# Help?" finding the installed help page (those three under Xvfb where it is).
#
#   install-tree.sh <source folder> <build folder>
set -euo pipefail
source_dir=$1
build=$2
source "$source_dir/tests/packaging/common.sh"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
  fail "cmake --install failed"
tree="$work/root/usr"

expected=(
  bin/quorvane
  libexec/xscreensaver/quorvane
  share/xscreensaver/config/quorvane.xml
  share/applications/screensavers/quorvane.desktop
  share/applications/quorvane.desktop
  share/applications/quorvane-settings.desktop
  share/applications/quorvane-biot.desktop
  share/mime/packages/quorvane.xml
  share/quorvane/quor31.html
  share/man/man6/quorvane.6.gz
  share/doc/quorvane/Readme.txt
  share/doc/quorvane/copyright
)
for size in 16 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/quorvane.png")
done
for file in "${expected[@]}"; do
  [ -e "$tree/$file" ] || fail "$file is not installed"
done
[ -x "$tree/bin/quorvane" ] || fail "bin/quorvane is not a program"
[ "$(realpath "$tree/libexec/xscreensaver/quorvane")" = "$(realpath "$tree/bin/quorvane")" ] ||
  fail "the hack is not the program"
[ "$(readlink "$tree/libexec/xscreensaver/quorvane")" = ../../bin/quorvane ] ||
  fail "the hack's link is not relative, so the tree cannot move"
cmp -s "$tree/share/quorvane/quor31.html" "$source_dir/resources/help/quor31.html" ||
  fail "the installed help page is not the project's"

# Every entry validates, starts the program on PATH under its plain name, and names an icon
# that is installed.
for entry in "$tree"/share/applications/*.desktop "$tree"/share/applications/screensavers/*.desktop; do
  name=${entry#"$tree/"}
  if have desktop-file-validate; then
    desktop-file-validate "$entry" > "$work/validate.log" 2>&1 || fail "$name does not validate"
  fi
  grep -q '^Exec=quorvane\( \|$\)' "$entry" || fail "$name does not start quorvane"
  grep -q '^Icon=quorvane$' "$entry" || fail "$name has not the quorvane icon"
done
grep -q '^Exec=quorvane -root$' "$tree/share/applications/screensavers/quorvane.desktop" ||
  fail "the saver hosts' entry does not run the hack"
grep -q '^Exec=quorvane --window$' "$tree/share/applications/quorvane.desktop" ||
  fail "the menu entry does not open the watching window"
biot_entry=$tree/share/applications/quorvane-biot.desktop
grep -q '^Exec=quorvane --window --add-biot %f$' "$biot_entry" ||
  fail "the biot files' entry does not open its file in a watching window"
grep -q '^MimeType=application/x-quorvane-biot;$' "$biot_entry" ||
  fail "the biot files' entry does not take biot files"
grep -q '^NoDisplay=true$' "$biot_entry" || fail "the biot files' entry shows in the menu"

# The MIME type: well-formed, and what update-mime-database makes of it in a folder of its own:
# *.biot and files that begin with "QUORBIOT" are biot files, and it says nothing against it.
mime_xml=$tree/share/mime/packages/quorvane.xml
if have xmllint; then
  xmllint --noout "$mime_xml" 2> "$work/xmllint.log" || fail "the MIME type is not well-formed XML"
fi
if have update-mime-database; then
  mkdir -p "$work/mime/packages"
  cp "$mime_xml" "$work/mime/packages/"
  XDG_DATA_DIRS=$work update-mime-database "$work/mime" > "$work/update-mime.log" 2>&1 ||
    fail "update-mime-database refuses the MIME type"
  [ ! -s "$work/update-mime.log" ] || fail "update-mime-database warns about the MIME type"
  grep -q '^[0-9]*:application/x-quorvane-biot:\*\.biot$' "$work/mime/globs2" ||
    fail "*.biot is not a biot file: $(cat "$work/mime/globs2")"
  grep -aq 'QUORBIOT' "$work/mime/magic" || fail "the magic of biot files is missing"
  grep -q '<comment>Quorvane biot</comment>' "$work/mime/application/x-quorvane-biot.xml" ||
    fail "the type has no description"
fi

# The hack's description is what xscreensaver-settings reads: named after the program.
python3 - "$tree/share/xscreensaver/config/quorvane.xml" << 'PY' || fail "the hack's description is wrong"
import sys
import xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == "screensaver" and root.get("name") == "quorvane", root.attrib
assert root.get("_label") == "Quorvane", root.attrib
assert [c.get("arg") for c in root.iter("command")] == ["-root"]
assert root.find("_description").text.strip()
PY

zcat "$tree/share/man/man6/quorvane.6.gz" | grep -q '^\.TH QUORVANE 6' || fail "no manual page"
if have man; then
  man --warnings -l "$tree/share/man/man6/quorvane.6.gz" > "$work/man.txt" 2> "$work/man.log" ||
    fail "the manual page does not render"
  [ ! -s "$work/man.log" ] || fail "the manual page renders with warnings"
  grep -q "quorvane -root" "$work/man.txt" || fail "the manual page gives no XScreenSaver line"
fi

# The installed program runs from the tree, under both of its names.
isolate_home
for program in bin/quorvane libexec/xscreensaver/quorvane; do
  timeout 60 "$tree/$program" --headless --frames 20 --seed 7 --quiet --png "$work/world.png" \
    > "$work/headless.log" 2>&1 || fail "$program does not run headless from the tree"
  [ -s "$work/world.png" ] || fail "$program wrote no picture"
  rm -f "$work/world.png"
done

if ! have xdotool || ! have xev || ! have import || ! start_x_server; then
  echo "$test_name: the tree is complete; Xvfb, xdotool, xev or ImageMagick's import is" \
    "missing, so the hack and the help page were not run"
  exit 0
fi

# As a hack: through the libexec link, into a window of another program.
start_host_window
XSCREENSAVER_WINDOW=$host "$tree/libexec/xscreensaver/quorvane" > "$work/hack.log" 2>&1 &
hack_pid=$!
wait_for 200 biots_in_host || fail "the installed hack drew no biots into the window"
kill -TERM "$hack_pid"
wait "$hack_pid" || fail "the hack did not end cleanly on SIGTERM"
[ -s "$XDG_DATA_HOME/quorvane/quor31.dat" ] || fail "the hack did not save the population"
stop_host_window

# A biot file opened from the file manager: the biot files' entry's Exec line, as a desktop runs
# it, starts a watching window with the file's biot added; SIGTERM ends it, saving the world. The
# biot is known in the saved population by an identifier no new world hands out.
rm -rf "$XDG_DATA_HOME/quorvane"
timeout 60 "$tree/bin/quorvane" --headless --seed 3 --frames 50 --save --quiet ||
  fail "the installed program saves no population"
timeout 60 "$tree/bin/quorvane" --headless --export-biot 0 "$work/shared one.biot" ||
  fail "the installed program exports no biot"
python3 - "$work/shared one.biot" << 'PY' || fail "the biot file cannot be marked"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[16 + 510:16 + 514] = struct.pack("<I", 987654321)
open(sys.argv[1], "wb").write(data)
PY
rm -rf "$XDG_DATA_HOME/quorvane"
exec_line=$(sed -n 's/^Exec=//p' "$biot_entry")
read -r -a words <<< "${exec_line%% %f}"
words[0]=$tree/bin/${words[0]}
"${words[@]}" "$work/shared one.biot" > "$work/biot-entry.log" 2>&1 &
entry_pid=$!
watching_window() { xdotool search --name '^Quorvane 3.14' 2> /dev/null | head -n 1; }
watching_shown() { [ -n "$(watching_window)" ]; }
wait_for 200 watching_shown || fail "the biot files' entry opened no watching window"
biots_in_window() { [ "$(coloured_pixels "$(watching_window)")" -gt 40 ]; }
wait_for 300 biots_in_window || fail "the watching window shows no biots"
kill -TERM "$entry_pid"
wait "$entry_pid" || fail "the watching window did not end cleanly on SIGTERM"
"$tree/bin/quorvane" --headless --dump "$XDG_DATA_HOME/quorvane/quor31.dat" > "$work/dump.json" ||
  fail "the watching window saved no population"
grep -q '"id": 987654321,' "$work/dump.json" || fail "the biot of the opened file is not in the world"

# "Need Help?" in the installed program's settings opens the installed help page: no
# installation directory is recorded, and there is no page beside the program.
fake_viewer
"$tree/bin/quorvane" /c > "$work/settings.log" 2>&1 &
settings_pid=$!
settings_window() { xdotool search --name 'Settings' 2> /dev/null | head -n 1; }
settings_shown() { [ -n "$(settings_window)" ]; }
wait_for 200 settings_shown || fail "the settings dialog did not open"
dialog=$(settings_window)
xdotool windowfocus --sync "$dialog" key alt+h 2> /dev/null || true
wait_for 100 test -f "$work/viewer" || fail "Need Help? started no viewer"
kill -TERM "$settings_pid" 2> /dev/null || true
wait "$settings_pid" 2> /dev/null || true
[ "$(cat "$work/viewer")" = "$(realpath "$tree/share/quorvane/quor31.html")" ] ||
  fail "Need Help? opened $(cat "$work/viewer"), not the installed page"
echo "$test_name: the tree is complete, the hack draws and saves, a biot file opens in a" \
  "watching window with its biot, help finds the installed page"
