#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache lld
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev
  libopencc-dev libopencc-data
  libc-ares-dev
  libsecret-1-dev gnome-keyring dbus-daemon
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei libxcb1-dev
  iproute2 iputils-ping curl util-linux
  # the Debian package: its build and check, and what it depends on at run time
  dpkg-dev lintian desktop-file-utils appstream python3
  ppp pptp-linux qt6-qpa-plugins
  # the dial service's IPv6 guard and kill switch (and nft for their tests)
  libnftables-dev nftables
)

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt-install.sh"
pxn_apt_install "${packages[@]}"
