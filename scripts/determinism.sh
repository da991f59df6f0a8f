#!/usr/bin/env bash
# The determinism stage of CI (make determinism): the same seeded worlds from every build that
# could disagree, compared byte for byte by tools/determinism.py. The builds are the program as
# `make test` builds it (GCC, -O2), the server's program as its package installs it
# (quorvane-headless: the headless-only build at its default -O2, installed stripped), and
# headless-only builds with GCC at -O3, with clang at -O2 and for 64-bit ARM (run under
# qemu-user); the Windows program under Wine joins them where mingw-w64 and Wine are installed
# (scripts/install-deps.sh win). Each build has its own folder under build-determinism/, but for
# the headless-only build that `make headless` keeps (when given).
# Usage: determinism.sh <main build folder> [Windows build folder] [headless-only build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
main_build=$1
win_build=${2:-build-win}
server_build=${3:-}
jobs=${JOBS:-$(nproc)}
out=build-determinism

bash scripts/install-deps.sh arm64

headless() { # folder, cmake arguments...
    local folder=$out/$1
    shift
    cmake -S . -B "$folder" -G Ninja -DQUOR_HEADLESS_ONLY=ON "$@" > "$folder.configure.log" 2>&1 ||
        { cat "$folder.configure.log"; return 1; }
    cmake --build "$folder" -j "$jobs" --target Quor31 > "$folder.build.log" 2>&1 ||
        { tail -50 "$folder.build.log"; return 1; }
}
mkdir -p "$out"
headless gcc-O3 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O3
headless clang-O2 -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
headless arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
if [ -z "$server_build" ]; then
    headless server
    server_build=$out/server
else
    cmake --build "$server_build" -j "$jobs" > "$out/server.build.log" 2>&1 ||
        { tail -50 "$out/server.build.log"; exit 1; }
fi
# Installed as the package installs it: prefix /usr, stripped.
rm -rf "$out/server-package"
DESTDIR=$PWD/$out/server-package cmake --install "$server_build" --prefix /usr --strip \
    > "$out/server-package.log" 2>&1 || { cat "$out/server-package.log"; exit 1; }

builds=(--build "gcc-O2=$main_build/Quor31" --build "gcc-O3=$out/gcc-O3/Quor31"
        --build "packaged=$out/server-package/usr/bin/quorvane-headless"
        --build "clang-O2=$out/clang-O2/Quor31" --build "arm64=qemu:$out/arm64/Quor31")
if command -v wine > /dev/null 2>&1 && [ -x "$win_build/dist/Quor31.exe" ]; then
    builds+=(--build "mingw=wine:$win_build/dist/Quor31.exe")
else
    echo "determinism: the Windows build is not compared (no Wine or no $win_build/dist)"
fi
python3 tools/determinism.py --cases full --jobs "$jobs" "${builds[@]}"
