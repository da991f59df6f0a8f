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

make_package "$build" quorvane
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libsdl2 libpng16 libc6; do
  grep -q "$library" <<< "$depends" || fail "the dependencies lack $library: $depends"
done

scratch_root
install_package "$deb" quorvane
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

purge_packages quorvane
check_lintian "$deb"
echo "$test_name: made, installed, run and purged; $lintian_said"
