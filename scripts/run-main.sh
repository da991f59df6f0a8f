#!/usr/bin/env bash
# The main job of `make run`: the world in a window where a display exists, otherwise a short
# headless run that prints the status report and writes a picture of the world.
set -euo pipefail
build=${1:-build}
program="$build/Quor31"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" --window
fi
echo "run: no display; running a headless world (picture in $build/world.png)"
exec "$program" --headless --frames 5000 --png "$build/world.png"
