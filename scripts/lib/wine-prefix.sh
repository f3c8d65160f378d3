# A 64-bit Wine prefix of a test's own, made in full before it is used: the
# new prefix's programs and services have ended, so its services start as on
# every later run (in the session that makes a prefix, the RPC service's
# first start outlasts the service manager's wait).
#   source scripts/lib/wine-prefix.sh; pxn_wine_prefix PREFIX_DIR
pxn_wine_prefix() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    timeout 600 wineboot --init >/dev/null 2>&1 || true
    timeout 600 wineserver -w || true
  fi
}
