#!/usr/bin/env bash
# Makes the distribution from a build: <out>/quorvane-<version>/ and <out>/quorvane-<version>.tar.gz
# with the program, the screen saver (the same program under its saver name), the installer, the
# help page, the read-me and the icon. The programs carry their resources inside, so the folder
# runs wherever it is unpacked.
#
#   scripts/make-dist.sh [build folder] [output folder]      (defaults: build, dist)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-dist}

version=$(sed -n 's/^project(Quorvane VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "make-dist: no version in $source_dir/CMakeLists.txt" >&2
  exit 1
fi
name="quorvane-$version"

for program in Quor31 installer; do
  if [ ! -x "$build/$program" ]; then
    echo "make-dist: $build/$program is missing; build first" >&2
    exit 1
  fi
done

mkdir -p "$out"
folder="$out/$name"
rm -rf "$folder" "$out/$name.tar.gz"
mkdir "$folder"

# Shipped without their debugging information; the build keeps it.
ship_program() {
  install -m 0755 "$1" "$2"
  if command -v strip > /dev/null; then
    strip --strip-debug "$2"
  fi
}
ship_program "$build/Quor31" "$folder/Quor31"
ship_program "$build/Quor31" "$folder/Quorvane 3,1.scr"
ship_program "$build/installer" "$folder/installer"

install -m 0644 "$source_dir/resources/Readme.txt" "$folder/Readme.txt"
install -m 0644 "$source_dir/resources/icons/139.png" "$folder/quorvane.png"
help="$source_dir/resources/help/quor31.html"
if [ -f "$help" ]; then
  install -m 0644 "$help" "$folder/quor31.html"
else
  echo "make-dist: warning: $help is missing; the distribution has no help page" >&2
fi

# Owner, order and times do not depend on who built it: the files carry the time of the last
# commit (or SOURCE_DATE_EPOCH).
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2> /dev/null || date +%s)}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
  -C "$out" -czf "$out/$name.tar.gz" "$name"
echo "make-dist: $folder and $out/$name.tar.gz"
