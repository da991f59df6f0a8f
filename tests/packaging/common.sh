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
  read -r -t 10 number < "$fifo" || return 1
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
