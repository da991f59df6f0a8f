#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the benchmarks need and is missing.
# Idempotent: when everything is present it only says so.
# With the argument "win": what the Windows build needs instead (make win, make win-test): the
# mingw-w64 cross compiler with the posix thread model, Wine to run its tests with Wine's own
# fonts (its dialog and caption glyphs), GoogleTest's sources to build for Windows, and Xvfb,
# xdotool, ImageMagick and openbox for the tests that show the dialogs and message boxes.
# With the argument "arm64": what the determinism stage adds (see below).
# With the argument "soak-islands": what `make soak-islands` and tools/islands add (see below).
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev libxcb1-dev libxcb-shm0-dev
  libsdl2-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The distribution's default clang and its sanitizer and libFuzzer runtimes (make fuzz),
  # whichever version that is.
  clang libclang-rt-dev
  # make format-check: the distribution's default clang-format.
  clang-format
  xvfb xdotool x11-utils x11-xserver-utils imagemagick desktop-file-utils
  # The hack under the real XScreenSaver daemon with a window manager (tests/shell/XvfbTest).
  xscreensaver openbox
  # make deb: dpkg-shlibdeps (dpkg-dev) finds the package's dependencies; lintian checks it.
  dpkg-dev lintian
  # The biot file's MIME type in the install tree: xmllint reads it, update-mime-database builds
  # a database of it in a scratch folder (tests/packaging/install-tree.sh).
  libxml2-utils shared-mime-info
  python3
)
# `make soak-net` only: network namespaces, nftables, and vde's switch and wire filter.
if [ "${1:-}" = "soak-net" ]; then
  packages+=(iproute2 nftables vde-switch vde-wirefilter)
fi
# `make soak-islands` and tools/islands: soak-net's namespaces and filters, GNU parallel to place
# worlds on hosts over ssh (rsync brings their files back), the ssh server that each test host
# runs in its namespace with a configuration of its own, and gnuplot-nox for the torus's plot.
if [ "${1:-}" = "soak-islands" ]; then
  packages+=(iproute2 nftables vde-switch vde-wirefilter parallel openssh-client openssh-server
             rsync gnuplot-nox)
fi
# The determinism stage (make determinism): the cross compiler for 64-bit ARM, the arm64 libpng
# and zlib beside the native ones (Debian's multiarch), and qemu-user to run what it builds.
if [ "${1:-}" = "arm64" ]; then
  packages=(g++-aarch64-linux-gnu libpng-dev:arm64 zlib1g-dev:arm64 qemu-user clang cmake
            ninja-build python3)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
fi
if [ "${1:-}" = "win" ]; then
  packages=(
    cmake ninja-build python3
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 fonts-wine googletest
    xvfb xdotool imagemagick
    # The installer's message boxes and the watching window under a window manager, as a
    # desktop has them (tests/win32/with-xvfb.sh --openbox); xprop tells when it is up.
    openbox x11-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
# Installing openssh-server would start the machine's own ssh daemon; the islands' test hosts run
# daemons of their own, so while it installs no service is started (Debian's policy-rc.d), and a
# policy put in place for that is removed again.
policy=""
if [ "${1:-}" = "soak-islands" ] && [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" > /dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "install-deps: done"
