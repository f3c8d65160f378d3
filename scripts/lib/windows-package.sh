# The Windows installer: the programs, the DLLs they import (found by listing
# their imports, so a DLL that is not there fails the packaging), the Qt
# plugins, the service settings and the client's font, put together in a staging folder and made
# into one setup program by makensis (packaging/windows/pxnclient.nsi).
#   source scripts/lib/windows-package.sh; pxn_windows_package BUILD_DIR OUT_DIR
# needs PXN_WINDOWS_PREFIX (scripts/lib/windows-libs.sh).

# The client program the installer ships as pxnclient.exe (a path under the
# build folder), and the argument with which the installer's test checks that
# the installed copy starts.
pxn_package_client=bin/pxnclient.exe
pxn_package_client_check=--version
# The other programs, shipped under their own names (pxn-backend-sim is a tool
# of the tests and the demo, never shipped).
pxn_package_programs=(src/elevated/pxn-elevated.exe)
# Qt's plugins: the platform one is needed, the others go along where Qt has them.
pxn_package_needed_plugins=(platforms/qwindows.dll)
pxn_package_optional_plugins=(styles imageformats)

pxn_mingw_lib=/usr/x86_64-w64-mingw32/lib

# Folders whose DLLs are shipped: Qt and curl, the compiler's runtime, winpthread.
pxn_package_dll_folders() {
  echo "$PXN_WINDOWS_PREFIX/bin"
  dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)"
  echo "$pxn_mingw_lib"
}

# The DLL names a PE file imports, one a line.
pxn_imports_of() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'
}

# Copies into STAGE every DLL the files import, and the DLLs those import,
# from the shipped folders. A DLL found there is shipped; an API set
# (api-ms-win-*, ext-ms-*, which Windows' loader maps onto its own DLLs) or one
# for which mingw-w64 has an import library is Windows' own; any other is
# missing, and the packaging fails.
pxn_stage_imports() {
  local stage="$1"
  shift
  local -a queue=("$@") folders
  local -A seen=()
  mapfile -t folders < <(pxn_package_dll_folders)
  local file name found folder
  while [ "${#queue[@]}" -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while read -r name; do
      [ -n "$name" ] || continue
      [ -z "${seen[${name,,}]:-}" ] || continue
      seen[${name,,}]=1
      found=""
      for folder in "${folders[@]}"; do
        found="$(find "$folder" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)"
        [ -n "$found" ] && break
      done
      if [ -n "$found" ]; then
        cp "$found" "$stage/$(basename "$found")"
        queue+=("$stage/$(basename "$found")")
      elif [[ ${name,,} == api-ms-win-* || ${name,,} == ext-ms-* ]] ||
        [ -e "$pxn_mingw_lib/lib$(basename "${name,,}" .dll).a" ]; then
        : # the system's own
      else
        echo "packaging: $name, imported by $(basename "$file"), is nowhere to be found" >&2
        return 1
      fi
    done < <(pxn_imports_of "$file")
  done
}

pxn_windows_package() {
  local build="$1" out="$2"
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  local stage="$out/stage"
  rm -rf "$stage"
  mkdir -p "$stage/data"

  local client="$build/$pxn_package_client"
  [ -f "$client" ] || { echo "packaging: no $client" >&2; return 1; }
  cp "$client" "$stage/pxnclient.exe"
  local -a shipped=("$stage/pxnclient.exe")
  local program
  for program in "${pxn_package_programs[@]}"; do
    [ -f "$build/$program" ] || { echo "packaging: no $build/$program" >&2; return 1; }
    cp "$build/$program" "$stage/" || return 1
    shipped+=("$stage/$(basename "$program")")
  done

  local plugins="$PXN_WINDOWS_PREFIX/plugins" plugin folder
  for plugin in "${pxn_package_needed_plugins[@]}"; do
    [ -f "$plugins/$plugin" ] || { echo "packaging: no Qt plugin $plugin" >&2; return 1; }
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$plugins/$plugin" "$stage/$plugin"
    shipped+=("$stage/$plugin")
  done
  for folder in "${pxn_package_optional_plugins[@]}"; do
    for plugin in "$plugins/$folder"/*.dll; do
      [ -f "$plugin" ] || continue
      mkdir -p "$stage/$folder"
      cp "$plugin" "$stage/$folder/"
      shipped+=("$stage/$folder/$(basename "$plugin")")
    done
  done
  pxn_stage_imports "$stage" "${shipped[@]}" || return 1
  cp "$root/data/service.ini" "$stage/data/service.ini" || return 1
  # the client's font, which Windows lacks and the windows' fixed places assume
  mkdir -p "$stage/fonts"
  cp "$build/bin/fonts/wqy-microhei.ttc" "$stage/fonts/" || return 1

  # the files, for the installer's install and uninstall lists and for its test
  (cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$out/files.txt"
  echo "$pxn_package_client_check" >"$out/client-check"
  pxn_nsis_lists "$out/files.txt" "$out" || return 1

  rm -f "$out"/pxnclient-*-setup.exe
  local version
  version="$(sed -n 's/^project(pxnclient VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DLISTS="$out" \
    -DOUTFILE="$out/pxnclient-$version-setup.exe" "$root/packaging/windows/pxnclient.nsi" ||
    return 1
  echo "$out/pxnclient-$version-setup.exe"
}

# install.nsh and uninstall.nsh: the File and Delete lines of the listed files,
# folder by folder, so the uninstaller removes what was installed and nothing else.
pxn_nsis_lists() {
  local list="$1" out="$2" file folder current=""
  : >"$out/install.nsh"
  : >"$out/uninstall.nsh"
  while read -r file; do
    folder="$(dirname "$file")"
    [ "$folder" = . ] && folder=""
    if [ "$folder" != "$current" ] || [ ! -s "$out/install.nsh" ]; then
      echo "SetOutPath \"\$INSTDIR${folder:+\\${folder//\//\\}}\"" >>"$out/install.nsh"
      current="$folder"
    fi
    echo "File \"\${STAGE}/$file\"" >>"$out/install.nsh"
    echo "Delete \"\$INSTDIR\\${file//\//\\}\"" >>"$out/uninstall.nsh"
  done <"$list"
  # the folders, deepest first; RMDir leaves one that holds anything else
  awk -F/ 'NF > 1 { path = $1; print path; for (i = 2; i < NF; i++) { path = path "/" $i; print path } }' \
    "$list" | LC_ALL=C sort -ru |
    while read -r folder; do
      echo "RMDir \"\$INSTDIR\\${folder//\//\\}\"" >>"$out/uninstall.nsh"
    done
}
