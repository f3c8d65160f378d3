#!/usr/bin/env bash
# The packaging's DLL search over real PE files: a program's DLL found in the
# shipped folders goes along with the DLLs it imports in turn, Windows' own
# stay behind, and a DLL that is nowhere fails the packaging by name.
#   package-imports-test.sh WORK_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
work="$(mkdir -p "$1" && cd "$1" && pwd)"
rm -rf "$work"
mkdir -p "$work/prefix/bin" "$work/stage" "$work/objects"
export PXN_WINDOWS_PREFIX="$work/prefix"
source "$root/scripts/lib/windows-package.sh"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cxx() { x86_64-w64-mingw32-g++-posix "$@"; }

# inner.dll <- outer.dll <- program.exe, outer also needing libstdc++ and user32
cd "$work/objects"
echo 'extern "C" __declspec(dllexport) int inner() { return 1; }' >inner.cpp
cat >outer.cpp <<'CPP'
#include <string>
#include <windows.h>
extern "C" int inner();
extern "C" __declspec(dllexport) int outer(const char* t) {
  return inner() + int(std::string(t).size()) + GetSystemMetrics(0);
}
CPP
echo 'extern "C" int outer(const char*); int main() { return outer("x"); }' >program.cpp
cxx -shared -o "$work/prefix/bin/inner.dll" inner.cpp -Wl,--out-implib,libinner.a
cxx -shared -o "$work/prefix/bin/outer.dll" outer.cpp -L. -linner -luser32 \
  -Wl,--out-implib,libouter.a
cxx -o program.exe program.cpp -L. -louter

pxn_stage_imports "$work/stage" "$work/objects/program.exe" || fail "the search failed"
staged="$(cd "$work/stage" && ls | LC_ALL=C sort | tr '\n' ' ')"
for dll in inner.dll outer.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  grep -qw -- "$dll" <<<"$staged" || fail "$dll was not staged: $staged"
done
for dll in KERNEL32.dll USER32.dll msvcrt.dll; do
  ! grep -qiw -- "$dll" <<<"$staged" || fail "the system's $dll was staged"
done

rm "$work/prefix/bin/inner.dll"
rm -rf "$work/stage" && mkdir "$work/stage"
if message="$(pxn_stage_imports "$work/stage" "$work/objects/program.exe" 2>&1)"; then
  fail "a missing DLL did not fail the search"
fi
grep -q 'inner.dll, imported by outer.dll' <<<"$message" || fail "no name in: $message"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the packaging's DLL search: all checks passed"
