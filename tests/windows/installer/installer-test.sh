#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own and with no
# DLL path of the build: a silent install into a folder of the test's choice
# (/D= takes no quotes, and Wine quotes an argument with a blank), its files, Start-menu entry and uninstall key, the installed client
# started, then a silent uninstall that removes the program and keeps the
# user's settings.
#   installer-test.sh PACKAGE_DIR WORK_DIR
# PACKAGE_DIR is what scripts/windows.sh package made: the setup program, the
# list of its files and the argument that checks the client starts.
set -euo pipefail
package="$1"
work="$(mkdir -p "$2" && cd "$2" && pwd)"
setups=("$package"/pxnclient-*-setup.exe)
if [ ! -f "${setups[0]}" ] || [ ! -f "$package/files.txt" ]; then
  echo "no installer in $package: scripts/windows.sh package makes it" >&2
  exit 1
fi
setup="${setups[0]}"
files="$package/files.txt"
check="$(cat "$package/client-check")"
version="$(basename "$setup" | sed 's/^pxnclient-\(.*\)-setup\.exe$/\1/')"

# only what the installer put beside the program may be found
unset WINEPATH QT_PLUGIN_PATH
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib/wine-prefix.sh"
pxn_wine_prefix "$work/wine-prefix-installer"
trap 'wineserver -k 2>/dev/null || true' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
w() { timeout 180 wine "$@"; }

product='远帆IP代理'
install_win='C:\PxnTest\client'
install_dir="$WINEPREFIX/drive_c/PxnTest/client"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\pxnvpnclient'
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
# a string value, read from an export (reg query's own output loses the Chinese
# product name to the console's code page)
reg_value() {
  local file="$work/value.reg"
  rm -f "$file"
  w reg export "$1" "$(winepath -w "$file")" /y >/dev/null 2>&1 || return 0
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
    sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\\(.\)/\1/g'
}

# a leftover of an earlier run goes first
rm -rf "$install_dir" "$menu"
w reg delete "$uninstall_key" /f >/dev/null 2>&1 || true

w "$setup" /S "/D=$install_win" || fail "the silent install ended with $?"

while read -r file; do
  [ -f "$install_dir/$file" ] || fail "not installed: $file"
done <"$files"
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/$product.lnk" ] || fail "no Start-menu entry in $menu"
[ "$(reg_value "$uninstall_key" DisplayName)" = "$product $version" ] ||
  fail "uninstall key DisplayName: '$(reg_value "$uninstall_key" DisplayName)'"
[ "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_win\\uninstall.exe\"" ] ||
  fail "uninstall key UninstallString: '$(reg_value "$uninstall_key" UninstallString)'"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$install_win" ] ||
  fail "uninstall key InstallLocation: '$(reg_value "$uninstall_key" InstallLocation)'"
# the installer opened the line selection's key to the users
w reg query 'HKLM\SOFTWARE\pxnvpnclient' >/dev/null 2>&1 || fail "no HKLM\\SOFTWARE\\pxnvpnclient"

# the installed client starts with what was installed beside it
set +e
output="$(w "$install_win\\pxnclient.exe" "$check" 2>&1)"
rc=$?
set -e
echo "pxnclient.exe $check: exit $rc"
echo "$output" | head -5
[ "$rc" = 0 ] || fail "the installed pxnclient.exe $check ended with $rc: $output"
[ -n "$output" ] || fail "the installed pxnclient.exe $check said nothing"

# the user's settings, written before the uninstall, stay
w reg add 'HKCU\Software\pxnvpnclient' /v savelang /t REG_SZ /d 2 /f >/dev/null
w reg add 'HKCU\Software\dezaduv' /v autochange /t REG_SZ /d 1 /f >/dev/null

# the uninstaller runs a copy of itself from the temporary folder and returns
# at once; the copy is done when the prefix's last program ended
w "$install_win\\uninstall.exe" /S || fail "the silent uninstall ended with $?"
timeout 120 wineserver -w || fail "the uninstaller did not end"
[ ! -e "$install_dir" ] || fail "left behind: $(cd "$install_dir" && find . | head -20)"
[ ! -e "$menu" ] || fail "the Start-menu entry is still there"
! w reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall key is still there"
[ "$(reg_value 'HKCU\Software\pxnvpnclient' savelang)" = 2 ] || fail "the user's settings went"
[ "$(reg_value 'HKCU\Software\dezaduv' autochange)" = 1 ] || fail "the user's settings went"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the installer: all checks passed"
