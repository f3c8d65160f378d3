#!/usr/bin/env bash
# The administrator's helper, run directly under Wine (where every program is
# an administrator) in a Wine prefix of its own: the command lines it refuses,
# and each step against Wine's registry and service manager, with stand-ins
# for the RAS manager's services and the network services' host.
#   elevated-helper.sh HELPER.exe STANDIN.exe WORK_DIR
set -euo pipefail
helper="$(realpath "$1")"
standin="$(realpath "$2")"
work="$(mkdir -p "$3" && cd "$3" && pwd)"

source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/wine-prefix.sh"
pxn_wine_prefix "$work/wine-prefix-elevated"
# services stay up only while some program of the prefix runs: one waits throughout
wine "$standin" keep >/dev/null 2>&1 &
keeper=$!
trap 'kill "$keeper" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
w() { timeout 120 wine "$@"; }

ras='HKLM\SYSTEM\CurrentControlSet\Services\RasMan\Parameters'
mark() { w reg query "$ras" /v ProhibitIpSec 2>/dev/null | tr -d '\r' | awk '/ProhibitIpSec/ {print $3}'; }
state() { w sc query "$1" 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'; }
# a start still pending (a busy machine) has up to 30 s to come up
running() {
  local _
  for _ in $(seq 30); do
    [ "$(state "$1")" = RUNNING ] && return 0
    sleep 1
  done
  return 1
}
# Wine hands on only the low 8 bits of a Windows exit code
run() { set +e; w "$helper" "$@" >/dev/null 2>&1; rc=$?; set -e; }

# a clean start: no mark
w reg delete "$ras" /f >/dev/null 2>&1 || true

# command lines other than one exact verb: refused (ERROR_INVALID_PARAMETER), nothing done
refused=(
  ""
  "L2TP-MARK"
  "l2tp-mark x"
  "l2tp-mark l2tp-mark"
  "settings-key HKLM\\SOFTWARE\\Evil"
  "l2tp-mar"
  "l2tp-markx"
  "/?"
  "--help"
  "-l2tp-mark"
)
for line in "${refused[@]}"; do
  # shellcheck disable=SC2086
  run $line
  [ "$rc" = 87 ] || fail "'$line' ended with $rc, not 87"
done
run "l2tp-mark "
[ "$rc" = 87 ] || fail "a verb with a trailing blank ended with $rc"
[ -z "$(mark)" ] || fail "a refused command line wrote the mark"

# l2tp-mark: the key is created when missing; a 0 becomes 1
run l2tp-mark
[ "$rc" = 0 ] || fail "l2tp-mark ended with $rc"
[ "$(mark)" = 0x1 ] || fail "l2tp-mark left ProhibitIpSec at '$(mark)'"
w reg add "$ras" /v ProhibitIpSec /t REG_DWORD /d 0 /f >/dev/null
run l2tp-mark
[ "$(mark)" = 0x1 ] || fail "l2tp-mark over 0 left '$(mark)'"

# settings-key: the client's key, readable and writable (values only) by the users
run settings-key
[ "$rc" = 0 ] || fail "settings-key ended with $rc"
dacl="$(w "$standin" dacl | tr -d '\r')"
echo "settings key: $dacl"
# KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL
# (in SDDL's letters for generic objects), not inherited by subkeys
users_entry='(A;;CCDCSWRPRC;;;BU)'
grep -qF "$users_entry" <<<"$dacl" || fail "no users' entry on the settings key: $dacl"
run settings-key
[ "$rc" = 0 ] || fail "settings-key a second time ended with $rc"
[ "$(w "$standin" dacl | tr -d '\r' | grep -o "$users_entry" | wc -l)" = 1 ] ||
  fail "a second settings-key added a second users' entry"

# l2tp-restart: stand-in services under the RAS services' names (all but
# CryptSvc, which a real system may lack too: the rest go on)
win_standin="$(winepath -w "$standin" | tr -d '\r')"
for name in AudioSrv RasMan Dhcp lanmanworkstation netman; do
  w sc delete "$name" >/dev/null 2>&1 || true
  w sc create "$name" binPath= "$win_standin service $name" >/dev/null ||
    fail "cannot create the stand-in $name"
done

# without a service host: ERROR_NOT_FOUND (1168, 144 in 8 bits) and nothing else
run l2tp-restart
[ "$rc" = 144 ] || fail "l2tp-restart without a host ended with $rc, not 1168"
[ "$(state RasMan)" = STOPPED ] || fail "l2tp-restart without a host started RasMan"

# a service host "svchost.exe -k netsvcs": ended, then the services started in order
drive_c="$WINEPREFIX/drive_c"
rm -rf "$drive_c/pxntest"
mkdir -p "$drive_c/pxntest"
cp "$standin" "$drive_c/pxntest/svchost.exe"
wine 'C:\pxntest\svchost.exe' -k netsvcs >/dev/null 2>&1 &
host=$!
for _ in $(seq 100); do
  [ -e "$drive_c/pxntest/host-started" ] && break
  sleep 0.1
done
[ -e "$drive_c/pxntest/host-started" ] || fail "the stand-in service host did not start"
started=$(date +%s)
run l2tp-restart
took=$(($(date +%s) - started))
[ "$rc" = 0 ] || fail "l2tp-restart ended with $rc"
for _ in $(seq 50); do
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$host" 2>/dev/null; then
  fail "the service host still runs"
  kill "$host" 2>/dev/null || true
fi
for name in AudioSrv RasMan Dhcp lanmanworkstation netman; do
  running "$name" || fail "$name is $(state "$name"), not RUNNING"
done
# a second apart after each of the six services
[ "$took" -ge 6 ] || fail "the restart took $took s, less than its six waits"
for name in AudioSrv RasMan Dhcp lanmanworkstation netman; do
  w sc stop "$name" >/dev/null 2>&1 || true
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the administrator's helper: all checks passed"
