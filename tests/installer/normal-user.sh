#!/usr/bin/env bash
# A new user, not root, follows Readme.txt: unpacks the distribution, runs "./installer install"
# (menu No, screen saver Yes, dialling Yes), and adds the XScreenSaver line the Readme gives.
# The installer cannot write the system store, so it records "directory" and "dialup" in the
# user's own machine store and leaves the administrator's alone. Then, under Xvfb:
#   - the Readme's line, run as XScreenSaver runs a hack (through /bin/sh, XSCREENSAVER_WINDOW
#     set to a window of another program), draws biots there and saves on SIGTERM;
#   - the installed saver's "Need Help?" opens the help page in the installation folder;
#   - with "dialup" 1 its "Network..." opens nothing; installed again answering No to dialling,
#     it opens the network settings.
# Runs as the account quortest, which root creates when it is missing; skipped where that
# cannot be done.
#
#   normal-user.sh <source folder> <build folder>
set -euo pipefail
source_dir=$1
build=$2
source "$source_dir/tests/packaging/common.sh"

if [ "$(id -u)" -ne 0 ] || ! have runuser || ! have useradd; then
  echo "$test_name: needs root, runuser and useradd to run as the normal user quortest"
  exit 77
fi
flock /tmp/quortest.lock sh -c \
  'id -u quortest >/dev/null 2>&1 || useradd -M -d /nonexistent -s /bin/sh quortest'
for tool in Xvfb xdotool xev import; do
  have "$tool" || { echo "$test_name: $tool is missing"; exit 77; }
done

chmod 0755 "$work"
bash "$source_dir/scripts/make-dist.sh" "$build" "$work/out" > "$work/make-dist.log" 2>&1 ||
  fail "make-dist failed"
tarball=$(echo "$work"/out/quorvane-*.tar.gz)
chmod 0644 "$tarball"
chmod 0755 "$work/out"

# The user's home, and a system store an administrator installed earlier: root's, read-only
# for the user.
user_home="$work/user"
mkdir -p "$user_home" "$work/runtime"
chmod 0700 "$work/runtime"
chown quortest: "$user_home" "$work/runtime"
system_store="$work/etc-xdg/quorvane/machine.reg"
mkdir -p "$(dirname "$system_store")"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n"directory"="/opt/old"\n"dialup"="0"\n' \
  > "$system_store"
chmod 0644 "$system_store"
system_before=$(cat "$system_store")

mkdir -p "$work/bin"
chmod 0755 "$work/bin"
fake_viewer
chmod 0777 "$work" # the fake viewer, run as the user, writes its record here
start_x_server || fail "Xvfb did not start"

# The sanitizer stages' options go along, so that a sanitized build's programs keep their
# suppressions when they run as the user. A suppressions file is copied to where the user can
# read it: the checkout may lie under a folder the user cannot enter.
sanitizer_options=()
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  value=${!name:-}
  [ -n "$value" ] || continue
  if [[ "$value" =~ (^|:)suppressions=([^:]*) ]]; then
    copy="$work/$name.supp"
    cp "${BASH_REMATCH[2]}" "$copy" && chmod 0644 "$copy"
    value=${value/suppressions=${BASH_REMATCH[2]}/suppressions=$copy}
  fi
  sanitizer_options+=("$name=$value")
done
as_user() { # command... : run as quortest in the user's environment, from the current folder
  runuser -u quortest -- env -i PATH="$PATH" HOME="$user_home" DISPLAY="$DISPLAY" \
    XDG_CONFIG_HOME="$user_home/.config" XDG_DATA_HOME="$user_home/.local/share" \
    XDG_CONFIG_DIRS="$work/etc-xdg" XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy \
    "${sanitizer_options[@]}" "$@"
}

# Installing, as the Readme's three steps say.
cd "$user_home"
as_user tar xzf "$tarball" || fail "unpacking failed"
dist=$(echo "$user_home"/quorvane-*)
cd "$dist"
install_answering() { # answers
  as_user env QUORVANE_INSTALLER_ANSWERS="$1" DISPLAY= timeout 60 ./installer install \
    < /dev/null > "$work/install.log" 2>&1 || fail "the installer failed"
  # It opened the read-me; the viewer's record of that is not what the settings do.
  wait_for 100 test -f "$work/viewer" || fail "the installer opened no read-me"
  rm -f "$work/viewer"
}
install_answering no,yes,yes
own_store="$user_home/.config/quorvane/machine.reg"
[ -f "$own_store" ] || fail "no machine store of the user's own"
grep -F -q "\"directory\"=\"$dist\"" "$own_store" || fail "no directory in $own_store"
grep -F -q '"dialup"="1"' "$own_store" || fail "no dialup in $own_store"
[ "$(cat "$system_store")" = "$system_before" ] || fail "the administrator's store changed"
saver="$user_home/.local/share/quorvane/Quorvane 3,1.scr"
[ -x "$saver" ] || fail "the screen saver was not installed"

# The Readme's XScreenSaver line, with the user's home folder put in.
line=$(grep -F '"Quorvane"' "$dist/Readme.txt" | grep -F '/home/you' | head -n 1)
[ -n "$line" ] || fail "the Readme gives no XScreenSaver line"
command=$(sed -e 's/^ *"Quorvane" *//' -e 's/ *\\n\\ *$//' -e "s|/home/you|$user_home|" <<< "$line")

start_host_window
rm -f "$work/hack.pid"
as_user env XSCREENSAVER_WINDOW="$host" /bin/sh -c "echo \$\$ > '$work/hack.pid'; exec $command" \
  > "$work/hack.log" 2>&1 &
hack_pid=$!
wait_for 200 biots_in_host || fail "the Readme's line drew no biots: $command"
# The hack itself, below runuser: XScreenSaver signals its hack, not a wrapper.
kill -TERM "$(cat "$work/hack.pid")"
wait "$hack_pid" || fail "the hack did not end cleanly on SIGTERM"
[ -s "$user_home/.local/share/quorvane/quor31.dat" ] || fail "the hack did not save the population"
stop_host_window

# The installed saver's settings, as the user.
settings_window() { xdotool search --name 'Settings$' 2> /dev/null | head -n 1; }
settings_shown() { [ -n "$(settings_window)" ]; }
network_shown() { [ -n "$(xdotool search --name '^Network Settings' 2> /dev/null)" ]; }
open_settings() {
  rm -f "$work/settings.pid"
  as_user /bin/sh -c "echo \$\$ > '$work/settings.pid'; exec '$saver' /c" \
    > "$work/settings.log" 2>&1 &
  settings_pid=$!
  wait_for 200 settings_shown || fail "the settings dialog did not open"
  dialog=$(settings_window)
}
close_settings() {
  kill -TERM "$(cat "$work/settings.pid")" 2> /dev/null || true
  wait "$settings_pid" 2> /dev/null || true
}
press() { xdotool windowfocus --sync "$dialog" key "$1" 2> /dev/null || true; }

open_settings
press alt+h
wait_for 100 test -f "$work/viewer" || fail "Need Help? started no viewer"
[ "$(cat "$work/viewer")" = "$dist/quor31.html" ] ||
  fail "Need Help? opened $(cat "$work/viewer"), not $dist/quor31.html"
press alt+n
sleep 1
network_shown && fail "Network... opened although the computer dials up"
close_settings

install_answering no,yes,no
grep -F -q '"dialup"="0"' "$own_store" || fail "the second install did not record dialup 0"
open_settings
press alt+n
wait_for 100 network_shown || fail "Network... opened nothing although the computer does not dial"
close_settings
echo "$test_name: installed as quortest into the user's own store; the Readme's hack draws and saves"
