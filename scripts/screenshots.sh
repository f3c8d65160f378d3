#!/usr/bin/env bash
# Pictures of the login dialog and the main window in each language, on a
# private Xvfb display, against the back-end simulator.
#   scripts/screenshots.sh [OUT_DIR]     default: build/screenshots
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/backend-sim.sh"
build="${PXN_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$build/screenshots}")"

bash "$root/scripts/deps.sh"
source "$root/scripts/lib/build-flags.sh"
cmake -S "$root" -B "$build" "${pxn_plain_flags[@]}" >/dev/null
cmake --build "$build" -j"${PXN_JOBS:-2}" --target pxn-screenshots pxn-backend-sim

work="$build/screenshots-work"
xvfb_pid=""
cleanup() { kill ${sim_pid:-} ${xvfb_pid} 2>/dev/null || true; }
trap cleanup EXIT
start_backend_sim "$build" "$work"
write_service_config "$root" "$work/service.ini"

Xvfb :78 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=:78 QT_QPA_PLATFORM=xcb "$build/bin/pxn-screenshots" "$work/service.ini" "$out"
