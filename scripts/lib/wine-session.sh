# A private Wine prefix and X display for the Windows tests: a prefix of the
# build's own (made once), a persistent wineserver so each test program does
# not start one, the Qt and library DLLs on the path, and an Xvfb display.
#   source scripts/lib/wine-session.sh; pxn_wine_session BUILD_DIR
pxn_wine_session() {
  local build="$1"
  export WINEPREFIX="$build/wine-prefix"
  export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # the DLLs of Qt, curl and the toolchain's runtime, found beside nothing else
  local dlls="$PXN_WINDOWS_PREFIX/bin;$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
  dlls="$dlls;/usr/x86_64-w64-mingw32/lib"
  export WINEPATH="$(echo "$dlls" | sed 's|/|\\|g; s|^|Z:|; s|;|;Z:|g')"
  export QT_PLUGIN_PATH="Z:$(echo "$PXN_WINDOWS_PREFIX/plugins" | sed 's|/|\\|g')"
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1 || true
  fi
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true; [ -n "${pxn_xvfb_pid:-}" ] && kill "$pxn_xvfb_pid" 2>/dev/null || true' EXIT
  local display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pxn_xvfb_pid=$!
  export DISPLAY="$display"
  # Wine's own processes (services.exe, rpcss, the desktop...) start with the
  # first program and keep its standard output and error for as long as the
  # persistent server lives: started here, once the display is up, they hold
  # /dev/null, not the pipe through which ctest (or a | grep) reads a test,
  # which would never see its end
  local _
  for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
