# Installs the Debian packages given that are not installed yet; nothing runs
# apt when all are there, and the package lists are fetched once in two hours.
#   source scripts/lib/apt-install.sh; pxn_apt_install PACKAGE...
pxn_apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # one update serves the scripts that CI runs one after another
  local stamp="${TMPDIR:-/tmp}/pxn-apt-updated"
  if [ -z "$(find "$stamp" -newermt '-2 hours' 2>/dev/null)" ]; then
    $sudo apt-get update
    touch "$stamp"
  fi
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
