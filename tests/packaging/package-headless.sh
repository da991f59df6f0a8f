#!/usr/bin/env bash
# The server's package, quorvane-headless: made by CPack from the headless-only build (as
# `make deb` does, in a folder of its own), its dependencies found by dpkg-shlibdeps and free of
# Qt, SDL and X, installed with dpkg into a scratch root beside the full package (the two have no
# file in common), its program run from there as on a node without a desktop, giving the full
# program's world byte for byte, and both removed again without a trace. lintian, where it is
# installed, reports no errors.
#
#   package-headless.sh <source folder> <headless-only build folder> <full build folder>
set -euo pipefail
source_dir=$1
headless=$2
build=$3
source "$source_dir/tests/packaging/common.sh"

if [ -z "$headless" ]; then
  echo "$test_name: no headless-only build was given (make test configures one with" \
    "-DQUOR_HEADLESS_BUILD); the package was not made"
  exit 77
fi
# The build is brought up to date first, so the package holds the sources under test.
if [ ! -f "$headless/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$headless" -G Ninja -DQUOR_HEADLESS_ONLY=ON \
    > "$work/configure.log" 2>&1 || fail "the headless-only build cannot be configured"
fi
grep -q '^QUOR_HEADLESS_ONLY:BOOL=ON$' "$headless/CMakeCache.txt" ||
  fail "$headless is not a headless-only build"
cmake --build "$headless" > "$work/build.log" 2>&1 || fail "the headless-only build fails"

make_package "$headless" quorvane-headless
server_deb=$deb
depends=$(dpkg-deb --field "$server_deb" Depends)
for library in libc6 libstdc++6 libpng16; do
  grep -q "$library" <<< "$depends" || fail "the dependencies lack $library: $depends"
done
if grep -Eiq 'qt|sdl|libx|xcb|wayland|libgl|pulse|asound' <<< "$depends"; then
  fail "the server's package depends on a desktop library: $depends"
fi
dpkg-deb --contents "$server_deb" | awk '{print $6}' | grep -v '/$' | sort > "$work/contents.txt"
cat > "$work/expected.txt" << 'LIST'
./usr/bin/quorvane-headless
./usr/share/doc/quorvane-headless/changelog.gz
./usr/share/doc/quorvane-headless/copyright
./usr/share/man/man6/quorvane-headless.6.gz
LIST
diff "$work/expected.txt" "$work/contents.txt" > "$work/contents.log" ||
  fail "the package holds other files than the program, its manual page and its papers"

make_package "$build" quorvane
full_deb=$deb
scratch_root
install_package "$full_deb" quorvane
install_package "$server_deb" quorvane-headless
program="$root/usr/bin/quorvane-headless"
if have file && file "$program" | grep -q "not stripped"; then
  fail "the packaged program is not stripped"
fi
if have man; then
  man --warnings -l "$root/usr/share/man/man6/quorvane-headless.6.gz" > "$work/man.txt" \
    2> "$work/man.log" || fail "the manual page does not render"
  [ ! -s "$work/man.log" ] || fail "the manual page renders with warnings"
  grep -q -- "--link" "$work/man.txt" || fail "the manual page does not give the links"
fi

# As on a node without a desktop: no display, a home of its own. The program needs no
# --headless; with it, it is the same world as the full program's.
isolate_home
world=(--new --seed 7 --frames 300 --size 640x480 --population 30 --save --png)
timeout 60 "$program" "${world[@]}" "$work/server.png" > "$work/server.txt" 2> "$work/server.log" ||
  fail "the installed server's program does not run"
cp "$XDG_DATA_HOME/quorvane/quor31.dat" "$work/server.dat"
timeout 60 "$root/usr/bin/quorvane" --headless "${world[@]}" "$work/full.png" > "$work/full.txt" \
  2> "$work/full.log" || fail "the installed full program does not run headless"
cmp -s "$work/server.dat" "$XDG_DATA_HOME/quorvane/quor31.dat" ||
  fail "the server's world is not the full program's (population file)"
cmp -s "$work/server.txt" "$work/full.txt" || fail "the two programs' status reports differ"
grep -q '^TICKS=300$' "$work/server.txt" || fail "the server's program printed no status report"
[ -s "$work/server.png" ] || fail "the server's program wrote no picture"
"$program" --headless --frames 5 --quiet > "$work/again.log" 2>&1 ||
  fail "the server's program does not take --headless"
"$program" --help > "$work/help.txt" 2>&1 || fail "--help fails"
grep -q -- "--link SIDE=HOST:PORT" "$work/help.txt" || fail "--help does not give the links"
status=0
"$program" --link middle=node2:7000 > "$work/bad.log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q "unknown side 'middle'" "$work/bad.log" ||
  fail "a bad --link is not refused with exit status 2 (it gave $status)"

purge_packages quorvane-headless quorvane
check_lintian "$server_deb"
echo "$test_name: made beside the full package, installed, run (its world the full program's)" \
  "and purged; $lintian_said"
