#!/usr/bin/env bash
# The Debian package: made by CPack from this build (as `make deb` does, in a folder of its own),
# its dependencies found by dpkg-shlibdeps, installed with dpkg into a scratch root, the installed
# program run headless from there, and removed again without a trace. lintian, where it is
# installed, reports no errors.
#
#   package.sh <source folder> <build folder>
set -euo pipefail
source_dir=$1
build=$2
source "$source_dir/tests/packaging/common.sh"

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  have "$tool" || { echo "$test_name: $tool is missing; the package was not made"; exit 77; }
done

(cd "$build" && cpack -G DEB -B "$work/packages" > "$work/cpack.log" 2>&1) || fail "cpack failed"
packages=("$work"/packages/quorvane_*.deb)
deb=${packages[0]}
[ -f "$deb" ] || fail "cpack made no package"

dpkg-deb --field "$deb" Package > "$work/package.txt"
[ "$(cat "$work/package.txt")" = quorvane ] || fail "the package is called $(cat "$work/package.txt")"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libsdl2 libpng16 libc6; do
  grep -q "$library" <<< "$depends" || fail "the dependencies lack $library: $depends"
done

# A scratch root with a dpkg database of its own; the libraries the package needs are the
# machine's, so only this root's missing dependencies are overlooked.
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
"${dpkg_root[@]}" --install "$deb" > "$work/dpkg-install.log" 2>&1 || fail "dpkg --install failed"
"${dpkg_root[@]}" --status quorvane 2> /dev/null | grep -q '^Status: install ok installed' ||
  fail "dpkg does not list the package as installed"
for file in usr/bin/quorvane usr/libexec/xscreensaver/quorvane usr/share/quorvane/quor31.html \
  usr/share/xscreensaver/config/quorvane.xml usr/share/applications/screensavers/quorvane.desktop; do
  [ -e "$root/$file" ] || fail "the package did not install $file"
done
if have file && file "$root/usr/bin/quorvane" | grep -q "not stripped"; then
  fail "the packaged program is not stripped"
fi

isolate_home
timeout 60 "$root/usr/bin/quorvane" --headless --frames 20 --seed 7 --png "$work/world.png" \
  > "$work/headless.log" 2>&1 || fail "the installed program does not run headless"
[ -s "$work/world.png" ] || fail "the installed program wrote no picture"
grep -q . "$work/headless.log" || fail "the installed program printed no status report"

"${dpkg_root[@]}" --purge quorvane > "$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge failed"
left=$(cd "$root" && find usr ! -type d 2> /dev/null || true)
[ -z "$left" ] || fail "the removal left: $left"

if have lintian; then
  # lintian warns about running as root; its findings go to stdout.
  lintian --fail-on error "$deb" > "$work/lintian.log" 2> /dev/null ||
    fail "lintian reports errors"
  echo "$test_name: made, installed, run and purged; lintian: $(grep -c '^[EW]:' "$work/lintian.log" || true) warnings or errors"
else
  echo "$test_name: made, installed, run and purged; lintian is not installed"
fi
