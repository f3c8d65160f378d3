#!/usr/bin/env bash
# Installs, builds, starts the back-end simulator on loopback with its default
# data, and starts the client configured for it with the simulated dialer
# (data/sim-dialer.json) and automatic redial. Log in as demo / demo123.
#   scripts/demo.sh                            on the current display
#   scripts/demo.sh --screenshot F             on a private Xvfb display; saves a
#                                              picture of the screen to F once the
#                                              login shows
#   scripts/demo.sh --screenshot-connected F   the same, after logging in as demo
#                                              and connecting the first line
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/backend-sim.sh"
build="${PXN_BUILD_DIR:-$root/build}"
screenshot=""
connected=""
case "${1:-}" in
  --screenshot) screenshot="$(realpath -m "${2:?file name}")" ;;
  --screenshot-connected) screenshot="$(realpath -m "${2:?file name}")"; connected=1 ;;
esac

bash "$root/scripts/deps.sh"
source "$root/scripts/lib/build-flags.sh"
cmake -S "$root" -B "$build" "${pxn_plain_flags[@]}" >/dev/null
cmake --build "$build" -j"${PXN_JOBS:-2}" --target pxnclient pxn-backend-sim

work="$build/demo"
xvfb_pid=""
cleanup() { kill ${sim_pid:-} ${xvfb_pid} 2>/dev/null || true; }
trap cleanup EXIT
start_backend_sim "$build" "$work"
write_service_config "$root" "$work/service.ini"
echo "back-end simulator: $(tr '\n' ' ' <"$sim_out")"
echo "log in as demo / demo123, pick a line and connect:"
echo "  香港02 drops a minute after it comes up and is redialled (every 15 s until it is up)"
echo "  香港03 and 东京02 fail with error 800 and 691, 洛杉矶02 runs into the 14-second deadline"

client=("$build/bin/pxnclient" --service-config "$work/service.ini" --hive-dir "$work/hives"
        --dialer sim --dialer-script "$root/data/sim-dialer.json" --auto-redial 15)
if [ -z "$screenshot" ]; then
  "${client[@]}"
  exit 0
fi
Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY=:77
"${client[@]}" &
client_pid=$!
sleep "${PXN_DEMO_WAIT:-4}"
if [ -n "$connected" ]; then
  # no window manager: a click gives the login its focus; the fields sit at
  # fixed places in the dialog
  login="$(xdotool search --sync --onlyvisible --class pxnclient | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$login")"
  xdotool mousemove $((X + 202)) $((Y + 109)) click 1
  xdotool type --delay 40 demo
  xdotool mousemove $((X + 202)) $((Y + 140)) click 1
  xdotool type --delay 40 demo123
  xdotool key Return
  sleep 4
  xdotool key Return # Enter on the main window connects the chosen line
  sleep 9            # the dial, then two traffic updates
fi
import -window root "$screenshot"
kill "$client_pid" 2>/dev/null || true
echo "screenshot: $screenshot"
