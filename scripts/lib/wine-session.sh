# A private Wine prefix and X display for the Windows tests: a prefix of the
# build's own (made once), a persistent wineserver so each test program does
# not start one, the Qt and library DLLs on the path, and an Xvfb display.
#   source scripts/lib/wine-session.sh; pxn_wine_session BUILD_DIR
pxn_wine_session() {
  local build="$1"
  # the DLLs of Qt, curl and the toolchain's runtime, found beside nothing else
  local dlls="$PXN_WINDOWS_PREFIX/bin;$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
  dlls="$dlls;/usr/x86_64-w64-mingw32/lib"
  export WINEPATH="$(echo "$dlls" | sed 's|/|\\|g; s|^|Z:|; s|;|;Z:|g')"
  export QT_PLUGIN_PATH="Z:$(echo "$PXN_WINDOWS_PREFIX/plugins" | sed 's|/|\\|g')"
  trap 'wineserver -k 2>/dev/null || true; [ -n "${pxn_xvfb_pid:-}" ] && kill "$pxn_xvfb_pid" 2>/dev/null || true' EXIT
  # a display nobody else holds (another session's pictures are not ours)
  local number=$((90 + RANDOM % 100))
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((90 + RANDOM % 100))
  done
  local display=":$number"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pxn_xvfb_pid=$!
  export DISPLAY="$display"
  # the display first: Wine's desktop and services start with the session
  # below, and a Wine that starts before the display is up has no windows
  local waited
  for waited in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
  done
  source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
  pxn_wine_prefix "$build/wine-prefix"
  # persistent; after wineboot one may run already
  wineserver -p 2>/dev/null || true
  # the prefix's services start with the first Wine program and keep its
  # stdout and stderr: started here, they hold no pipe a test runner reads
  # to its end (ctest would wait on it until its time-out)
  wine wineboot >/dev/null 2>&1 </dev/null || true
  # Wine's own window frames and dialogs draw in fonts without Chinese
  # glyphs: they fall back to WenQuanYi (fonts-wqy-microhei), as Windows'
  # fonts fall back to its CJK fonts
  if [ ! -e "$WINEPREFIX/.pxn-font-link" ]; then
    local face key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Microsoft Sans Serif"; do
      wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" \
        /f >/dev/null 2>&1
    done
    touch "$WINEPREFIX/.pxn-font-link"
  fi
  # the symbols of the window frames' buttons (fonts-wine), which this Wine
  # does not find where the package puts them
  local marlett=/usr/share/wine/fonts/marlett.ttf
  if [ -e "$marlett" ] && [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
    cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
}
