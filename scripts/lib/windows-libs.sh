# The Windows builds of the libraries the client needs (Qt's qtbase, and the
# ones below it), made once from Debian's own source packages with mingw-w64
# and kept in a cache folder outside the tree, one folder per version, so a
# second run only checks the stamp.
#   source scripts/lib/windows-libs.sh; pxn_windows_libs
# Sets PXN_WINDOWS_PREFIX to the folder holding them all.

pxn_win_cache="${PXN_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pxn-windows}"
pxn_win_toolchain="$root/cmake/mingw-w64-x86_64.cmake"
# bump the revision when the options below change, so the cache is rebuilt
pxn_win_qt_version="6.4.2+dfsg-10"
export PXN_WINDOWS_PREFIX="$pxn_win_cache/prefix-qt${pxn_win_qt_version}-r2"

pxn_win_log() { echo "[windows] $*" >&2; }

# Debian's source list, kept apart from the system's lists so nothing else
# apt does changes.
pxn_win_source() { # package=version, destination folder
  local list="$pxn_win_cache/apt-src"
  mkdir -p "$list/lists/partial" "$2"
  cat > "$list/sources.list" <<'SRC'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
SRC
  local opts=(-o "Dir::Etc::sourcelist=$list/sources.list" -o Dir::Etc::sourceparts=-
              -o "Dir::State::Lists=$list/lists" -o APT::Sandbox::User=root)
  [ -e "$list/lists/.updated" ] || { apt-get "${opts[@]}" update -q >&2 && touch "$list/lists/.updated"; }
  (cd "$2" && apt-get "${opts[@]}" source -q "$1" >&2)
}

# Configures SOURCE in BUILD for Windows with the flags after them, builds,
# and installs into the prefix.
pxn_win_cmake_install() { # source, build, cmake flags...
  local source="$1" build="$2"; shift 2
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$pxn_win_toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PXN_WINDOWS_PREFIX" "$@" >&2
  cmake --build "$build" -j"${PXN_JOBS:-2}" >&2
  cmake --install "$build" >&2
}

# Runs "BUILD WORK-FOLDER" unless the prefix holds NAME's stamp; the work
# folder is fresh for the build and removed after it.
pxn_win_once() { # name, build function
  local stamp="$PXN_WINDOWS_PREFIX/.$1-built" work="$pxn_win_cache/work-$1"
  [ -e "$stamp" ] && return 0
  rm -rf "$work" && mkdir -p "$work"
  "$2" "$work"
  touch "$stamp"
  rm -rf "$work"
}

pxn_win_qt() { # work folder
  local work="$1"
  local src="$work/qt6-base-${pxn_win_qt_version%-*}"
  pxn_win_log "fetching qtbase $pxn_win_qt_version"
  pxn_win_source "qt6-base=$pxn_win_qt_version" "$work"
  # With OpenGL off the window code still takes the dynamic-GL branch, and
  # with Direct2D off the integration still asks for the DirectWrite font
  # database that Gui only builds together with Direct2D.
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(opengl) \&\& QT_CONFIG(dynamicgl)/' \
    "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(direct2d) \&\& QT_CONFIG(directwrite3)/' \
    "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
  pxn_win_log "building qtbase (about 70 CPU-minutes)"
  pxn_win_cmake_install "$src" "$work/build" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF
}

# libcurl with Windows' own TLS (Schannel), so no OpenSSL goes along
pxn_win_curl() { # work folder
  local work="$1"
  pxn_win_log "fetching and building curl"
  pxn_win_source curl "$work"
  pxn_win_cmake_install "$(echo "$work"/curl-*/)" "$work/build" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_ARES=OFF
}

# GoogleTest from the sources Debian installs with libgtest-dev
pxn_win_gtest() { # work folder
  pxn_win_log "building GoogleTest"
  pxn_win_cmake_install /usr/src/googletest "$1" -DBUILD_SHARED_LIBS=OFF
}

# cpp-httplib, the tests' and the simulator's HTTP server: the single header
# of Debian's source (its binary package splits it into a Linux library)
pxn_win_httplib() { # work folder
  local work="$1"
  pxn_win_log "fetching cpp-httplib"
  pxn_win_source cpp-httplib "$work"
  mkdir -p "$PXN_WINDOWS_PREFIX/include"
  cp "$(echo "$work"/cpp-httplib-*/)httplib.h" "$PXN_WINDOWS_PREFIX/include/httplib.h"
}

pxn_windows_libs() {
  mkdir -p "$pxn_win_cache"
  pxn_win_once qt pxn_win_qt
  pxn_win_once curl pxn_win_curl
  pxn_win_once gtest pxn_win_gtest
  pxn_win_once httplib pxn_win_httplib
}
