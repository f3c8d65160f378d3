#!/usr/bin/env bash
# Builds the Debian package with CPack, from the suite's build tree (configured
# for /usr by every script).
#   scripts/package.sh          prints the path of the package it built
#   scripts/package.sh --check  then checks it (as root): lintian without errors,
#                               dpkg -i, the installed programs, desktop entry and
#                               metadata, the dial service when packaged, removal
# PXN_BUILD_DIR picks the build tree (default build/, shared with scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PXN_BUILD_DIR:-$root/build}"
check=""
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

bash "$root/scripts/deps.sh"
source "$root/scripts/lib/build-flags.sh"
# the suite's tree, configured for /usr from the start: after the suite this
# builds nothing
cmake -S "$root" -B "$build" "${pxn_plain_flags[@]}" >/dev/null
cmake --build "$build" -j"${PXN_JOBS:-2}" --target pxn_installable
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb="$(ls "$build"/package/pxnclient_*.deb)"
echo "package: $deb"
[ -n "$check" ] || exit 0

source "$root/scripts/lib/package-check.sh"
check_package "$deb"
