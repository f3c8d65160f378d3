#!/usr/bin/env bash
# The Windows build, made here with mingw-w64 and tested under Wine.
#   scripts/windows.sh deps      the Debian packages it needs (apt)
#   scripts/windows.sh libs      deps, then Qt's qtbase, curl and GoogleTest for
#                                Windows (once: cached in $PXN_WINDOWS_CACHE)
#   scripts/windows.sh           libs, then the client's build in build-windows/
#   scripts/windows.sh package   the build, then the installer (NSIS) in
#                                build-windows/package/
#   scripts/windows.sh test      the build and the installer, then the Windows
#                                tests under Wine on a private Xvfb display
# The libraries come from Debian's source packages into $PXN_WINDOWS_CACHE
# (default ~/.cache/pxn-windows), one folder per version; later runs reuse them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-build}"
jobs="${PXN_JOBS:-2}"
build="${PXN_WINDOWS_BUILD_DIR:-$root/build-windows}"

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64 xvfb xauth fonts-wqy-microhei fonts-wine xdotool imagemagick nsis dpkg-dev
  cmake ninja-build qt6-base-dev qt6-base-dev-tools libgtest-dev
)
source "$root/scripts/lib/apt-install.sh"

windows_deps() { pxn_apt_install "${packages[@]}"; }

windows_libs() {
  windows_deps
  source "$root/scripts/lib/windows-libs.sh"
  pxn_windows_libs
}

windows_build() {
  windows_libs
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPXN_WERROR=ON -DCMAKE_PREFIX_PATH="$PXN_WINDOWS_PREFIX"
  cmake --build "$build" -j"$jobs"
}

windows_package() {
  windows_build
  source "$root/scripts/lib/windows-package.sh"
  pxn_windows_package "$build" "$build/package"
}

case "$mode" in
  deps) windows_deps ;;
  libs) windows_libs ;;
  build) windows_build ;;
  package) windows_package ;;
  test)
    windows_package
    source "$root/scripts/lib/wine-session.sh"
    pxn_wine_session "$build"
    (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)
    ;;
  *)
    echo "usage: $0 [deps|libs|build|package|test]" >&2
    exit 2
    ;;
esac
