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
  # the prefix's services start with the first Wine program and keep its
  # stdout and stderr: started here, they hold no pipe a test runner reads
  # to its end (ctest would wait on it until its time-out)
  wine wineboot >/dev/null 2>&1 </dev/null || true
  trap 'wineserver -k 2>/dev/null || true; [ -n "${pxn_xvfb_pid:-}" ] && kill "$pxn_xvfb_pid" 2>/dev/null || true' EXIT
  local display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pxn_xvfb_pid=$!
  export DISPLAY="$display"
}
