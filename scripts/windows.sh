#!/usr/bin/env bash
# The Windows build, made here with mingw-w64 and tested under Wine.
#   scripts/windows.sh           libraries (once, cached), then the client's build
#   scripts/windows.sh test      the same, then the Windows tests under Wine on a
#                                private Xvfb display
# The first run builds Qt's qtbase, curl and GoogleTest for Windows from
# Debian's source packages into $PXN_WINDOWS_CACHE (default
# ~/.cache/pxn-windows); later runs reuse them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
jobs="${PXN_JOBS:-2}"
build="${PXN_WINDOWS_BUILD_DIR:-$root/build-windows}"

packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth fonts-wqy-microhei fonts-wine xdotool imagemagick nsis dpkg-dev cmake ninja-build
  qt6-base-dev qt6-base-dev-tools libgtest-dev
)
source "$root/scripts/lib/apt-install.sh"
pxn_apt_install "${packages[@]}"

source "$root/scripts/lib/windows-libs.sh"
pxn_windows_libs

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$pxn_win_toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DPXN_WERROR=ON -DCMAKE_PREFIX_PATH="$PXN_WINDOWS_PREFIX"
cmake --build "$build" -j"$jobs"

case "$mode" in
  build) ;;
  test)
    source "$root/scripts/lib/wine-session.sh"
    pxn_wine_session "$build"
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)
    ;;
  *)
    echo "usage: $0 [test]" >&2
    exit 2
    ;;
esac
