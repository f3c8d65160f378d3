#!/usr/bin/env bash
# The Windows client under Wine, against the back-end simulator on loopback,
# with the simulated dialer: pictures of the login dialog and of the main
# window in each language, taken from a Wine desktop on a private Xvfb display.
#   scripts/windows-screenshots.sh [OUT_DIR]     default: doc/
# Needs the Windows build (scripts/windows.sh; PXN_WINDOWS_BUILD_DIR) and the
# Linux simulator (PXN_BUILD_DIR, built here when missing).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/doc}")"
wbuild="${PXN_WINDOWS_BUILD_DIR:-$root/build-windows}"
lbuild="${PXN_BUILD_DIR:-$root/build}"
source "$root/scripts/lib/backend-sim.sh"

if [ ! -x "$lbuild/bin/pxn-backend-sim" ]; then
  source "$root/scripts/lib/build-flags.sh"
  cmake -S "$root" -B "$lbuild" "${pxn_plain_flags[@]}" >/dev/null
  cmake --build "$lbuild" -j"${PXN_JOBS:-2}" --target pxn-backend-sim
fi
[ -n "${PXN_WINDOWS_PREFIX:-}" ] || source "$root/scripts/lib/windows-libs.sh"

work="$wbuild/screenshots-work"
rm -rf "$work" && mkdir -p "$work" "$out"
source "$root/scripts/lib/wine-session.sh"
pxn_wine_session "$wbuild"
# a desktop started at once after the session may find no display
sleep 1
trap 'kill ${sim_pid:-} 2>/dev/null || true; wineserver -k 2>/dev/null || true; kill ${pxn_xvfb_pid:-} 2>/dev/null || true' EXIT
# the client reaches the simulator on 127.0.0.1 only
start_backend_sim "$lbuild" "$work"
write_service_config "$root" "$work/service.ini"
winpath() { echo "Z:$(echo "$1" | sed 's|/|\\|g')"; }

# one Wine desktop window, so the pictures show Windows' own frames
desktop="pxn,900x640"
names=(simplified english traditional)
# a crash leaves its window standing for the picture, and says so in the log
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
for language in 0 1 2; do
  # the login applies the saved language when it opens
  wine reg add 'HKCU\Software\pxnvpnclient' /v savelang /t REG_SZ /d "$language" /f >/dev/null 2>&1
  wine explorer /desktop="$desktop" "$(winpath "$wbuild/bin/pxnclient.exe")" \
    --service-config "$(winpath "$work/service.ini")" --dialer sim >"$work/client-$language.log" 2>&1 &
  client=$!
  sleep "${PXN_SCREENSHOT_WAIT:-8}"
  # a picture of one colour shows no window
  shot() {
    import -window root -crop "${desktop#*,}+0+0" +repage "$1"
    if [ "$(identify -format '%k' "$1")" -lt 16 ]; then
      cat "$work/client-$language.log" >&2
      echo "nothing to see in $1" >&2
      exit 1
    fi
  }
  shot "$out/windows-login-${names[$language]}.png"
  # Wine takes keys once a click made its window active; the dialog sits
  # at a fixed place on the desktop
  xdotool mousemove 468 262 click 1
  xdotool type --delay 60 demo
  xdotool mousemove 468 293 click 1
  xdotool type --delay 60 demo123
  xdotool mousemove 357 405 click 1
  # the first-show work runs a second after the window shows, then the pages load
  sleep "${PXN_SCREENSHOT_MAIN_WAIT:-3}"
  shot "$out/windows-main-${names[$language]}.png"
  kill "$client" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -p 2>/dev/null || true
  sleep 1
done
ls -l "$out"/windows-*.png
if grep -l "Unhandled" "$work"/client-*.log; then
  echo "the client crashed (backtrace in the logs above)" >&2
  exit 1
fi
