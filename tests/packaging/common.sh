# Shared by the packaging tests: a scratch folder removed at exit, failing with the logs, an
# isolated home for the programs they run, and an X server of their own.

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-packaging-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

test_name=$(basename "$0" .sh)
fail() {
  echo "$test_name: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log"; cat "$log"; } >&2
  done
  exit 1
}

# A home of our own: the tests never read or write the real settings.
isolate_home() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
  export XDG_CONFIG_DIRS="$work/home/etc-xdg" SDL_AUDIODRIVER=dummy
  mkdir -p "$HOME"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY XSCREENSAVER_WINDOW DISPLAY
}

# An xdg-open first on PATH that writes its arguments to $work/viewer.
fake_viewer() {
  mkdir -p "$work/bin"
  cat > "$work/bin/xdg-open" << SCRIPT
#!/bin/sh
printf '%s\n' "\$@" > "$work/viewer.part" && mv "$work/viewer.part" "$work/viewer"
SCRIPT
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH"
}

wait_for() { # tries, command...
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

have() { command -v "$1" > /dev/null; }

# Starts Xvfb on a free display and exports DISPLAY; false when Xvfb is missing or fails.
start_x_server() {
  have Xvfb || return 1
  local fifo="$work/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$fifo" 2> "$work/xvfb.txt" &
  server_pid=$!
  local number
  read -r -t 60 number < "$fifo" || return 1 # a busy machine may take its time
  export DISPLAY=":$number"
}

# A window of another program for a hack to draw into, as a saver host gives one: sets host (its
# X11 id) and host_pid. Only structure events: a host that redirected its children's mapping
# would keep the hack's from showing.
start_host_window() {
  xev -event structure -geometry 400x300+50+60 -name QuorvaneHost > /dev/null 2>&1 &
  host_pid=$!
  wait_for 100 host_shown || fail "the host window did not appear"
  host=$(host_window)
}
host_window() { xdotool search --name '^QuorvaneHost$' 2> /dev/null | head -n 1; }
host_shown() { [ -n "$(host_window)" ]; }
stop_host_window() {
  kill "$host_pid"
  wait "$host_pid" 2> /dev/null || true
}
biots_in_host() { [ "$(coloured_pixels "$host")" -gt 40 ]; }

# How many pixels of the window (an X11 id) are neither black nor the host's white.
coloured_pixels() {
  import -window "$1" -depth 8 rgb:- 2> /dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
count = 0
for i in range(0, len(data) - 2, 3):
    r, g, b = data[i], data[i + 1], data[i + 2]
    if max(r, g, b) > 60 and min(r, g, b) < 200:
        count += 1
print(count)'
}

# The Debian package of a build folder, made by CPack as `make deb` does but in a folder of its
# own: sets deb. Exits 77 (skipped) when the packaging tools are missing.
make_package() { # build folder, package name
  local build=$1 name=$2
  for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
    have "$tool" || { echo "$test_name: $tool is missing; the package was not made"; exit 77; }
  done
  (cd "$build" && cpack -G DEB -B "$work/packages-$name" > "$work/cpack-$name.log" 2>&1) ||
    fail "cpack failed for $name"
  local packages=("$work/packages-$name/${name}"_*.deb)
  deb=${packages[0]}
  [ -f "$deb" ] || fail "cpack made no package $name"
  [ "$(dpkg-deb --field "$deb" Package)" = "$name" ] ||
    fail "the package is called $(dpkg-deb --field "$deb" Package), not $name"
}

# A scratch root with a dpkg database of its own: sets root and the command dpkg_root (an array).
# The libraries the packages need are the machine's, so only this root's missing dependencies
# are overlooked. Exits 77 when neither root nor fakeroot can give the files to root.
scratch_root() {
  root="$work/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends)
  if [ "$(id -u)" -ne 0 ]; then
    # dpkg gives the files to root, which only root (or fakeroot's pretence) can do.
    if ! have fakeroot; then
      echo "$test_name: the package was made, but installing it needs root or fakeroot"
      exit 77
    fi
    dpkg_root=(fakeroot "${dpkg_root[@]}" --force-not-root)
  fi
}

# Installs a package into the scratch root, and checks that dpkg lists it as installed.
install_package() { # deb, name
  "${dpkg_root[@]}" --install "$1" > "$work/dpkg-install-$2.log" 2>&1 ||
    fail "dpkg --install $2 failed"
  "${dpkg_root[@]}" --status "$2" 2> /dev/null | grep -q '^Status: install ok installed' ||
    fail "dpkg does not list $2 as installed"
}

# Purges packages from the scratch root; nothing but folders may be left.
purge_packages() { # name...
  "${dpkg_root[@]}" --purge "$@" > "$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge failed"
  local left
  left=$(cd "$root" && find usr ! -type d 2> /dev/null || true)
  [ -z "$left" ] || fail "the removal left: $left"
}

# What lintian, where it is installed, finds in a package: fails on an error; sets lintian_said.
check_lintian() { # deb
  if have lintian; then
    # lintian warns about running as root; its findings go to stdout.
    lintian --fail-on error "$1" > "$work/lintian.log" 2> /dev/null || fail "lintian reports errors"
    lintian_said="lintian: $(grep -c '^[EW]:' "$work/lintian.log" || true) warnings or errors"
  else
    lintian_said="lintian is not installed"
  fi
}
