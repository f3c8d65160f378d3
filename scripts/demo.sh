#!/usr/bin/env bash
# Installs, builds, starts the back-end simulator on loopback with its default
# data, and starts the client configured for it. Log in as demo / demo123.
#   scripts/demo.sh                  on the current display
#   scripts/demo.sh --screenshot F   on a private Xvfb display; saves a picture
#                                    of the screen to F once the login shows
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/backend-sim.sh"
build="${PXN_BUILD_DIR:-$root/build}"
screenshot=""
[ "${1:-}" = "--screenshot" ] && screenshot="$(realpath -m "${2:?file name}")"

bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"${PXN_JOBS:-2}" --target pxnclient pxn-backend-sim

work="$build/demo"
xvfb_pid=""
cleanup() { kill ${sim_pid:-} ${xvfb_pid} 2>/dev/null || true; }
trap cleanup EXIT
start_backend_sim "$build" "$work"
write_service_config "$root" "$work/service.ini"
echo "back-end simulator: $(tr '\n' ' ' <"$sim_out")"
echo "log in as demo / demo123"

client=("$build/bin/pxnclient" --service-config "$work/service.ini" --hive-dir "$work/hives")
if [ -z "$screenshot" ]; then
  "${client[@]}"
  exit 0
fi
Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=:77 "${client[@]}" &
client_pid=$!
sleep "${PXN_DEMO_WAIT:-4}"
DISPLAY=:77 import -window root "$screenshot"
kill "$client_pid" 2>/dev/null || true
echo "screenshot: $screenshot"
