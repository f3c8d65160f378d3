#!/usr/bin/env bash
# Runs the Windows test program's namespace listings inside a network
# namespace of their own: a link 10.77.0.2/24 (one end of a veth pair) with a default route and a
# route to 10.99.0.0/16 through 10.77.0.1, and that neighbour's address. Wine's
# network service runs in the namespace of the Wine session that started it,
# so the program gets a Wine prefix (and wineserver) of its own, made inside.
#   namespace-listings.sh TEST-PROGRAM.exe
# Needs root (or unprivileged user namespaces); exits 77 (skipped) without.
set -euo pipefail
program="$1"
if ! unshare --net true 2>/dev/null && ! unshare --user --map-root-user --net true 2>/dev/null; then
  echo "no network namespace can be made here" >&2
  exit 77
fi
flags=(--net)
unshare --net true 2>/dev/null || flags=(--user --map-root-user --net)
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
exec unshare "${flags[@]}" -- env WINEPREFIX="$prefix/wine" PROGRAM="$program" bash -euo pipefail -c '
  ip link set lo up
  ip link add pxn-lan address 02:00:00:77:00:02 type veth peer name pxn-peer
  ip addr add 10.77.0.2/24 dev pxn-lan
  ip link set pxn-lan up
  ip link set pxn-peer up
  ip route add default via 10.77.0.1 dev pxn-lan
  ip route add 10.99.0.0/16 via 10.77.0.1 dev pxn-lan
  ip neigh add 10.77.0.1 lladdr 02:00:00:77:00:01 dev pxn-lan nud permanent
  wineboot --init >/dev/null 2>&1 || true
  status=0
  PXN_WINE_NAMESPACE=1 wine "$PROGRAM" --gtest_filter="WinNamespaceListings.*" || status=$?
  wineserver -k 2>/dev/null || true
  exit $status'
