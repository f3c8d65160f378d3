# The package check of scripts/package.sh --check: installs the package on this
# machine for the length of the check and purges it again.
#   check_package DEB

step() { echo "== $*"; }

check_package() {
  local deb="$1"
  [ "$(id -u)" -eq 0 ] || { echo "the package check installs the package: run it as root" >&2; return 1; }
  if dpkg-query -W -f='${Status}' pxnclient 2>/dev/null | grep -q "install ok installed"; then
    echo "pxnclient is installed on this machine already; the check would replace it" >&2
    return 1
  fi

  step "lintian"
  lintian --fail-on error "$deb"

  step "dpkg -i"
  # also when a step fails and the script ends
  trap 'dpkg --purge pxnclient >/dev/null 2>&1 || true' EXIT
  dpkg -i "$deb"

  step "the installed client"
  # a terminal without a desktop: the answers need no display
  # (whole outputs first: grep -q would end a pipe early)
  local version help
  version="$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/pxnclient --version)"
  help="$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/pxnclient --help)"
  echo "$version"
  [ "$version" = "pxnclient 6.7" ]
  grep -q "/etc/pxnclient/service.ini" <<<"$help"
  check_client_starts
  grep -q "^Usage: pxn-backend-sim" <<<"$(/usr/bin/pxn-backend-sim --help)"
  for page in man1/pxnclient.1.gz man1/pxn-backend-sim.1.gz; do
    test -f "/usr/share/man/$page"
  done

  step "desktop entry and metadata"
  desktop-file-validate /usr/share/applications/example.pxnvpn.pxnclient.desktop
  appstreamcli validate --no-net /usr/share/metainfo/example.pxnvpn.pxnclient.metainfo.xml
  test -f /usr/share/icons/hicolor/scalable/apps/pxnclient.svg

  if [ -x /usr/sbin/pxn-dial-service ]; then
    step "the installed dial service"
    check_dial_service
  else
    step "the dial service: not in this package, skipped"
  fi

  step "dpkg -r keeps the settings, purge removes them"
  dpkg -r pxnclient
  test ! -e /usr/bin/pxnclient
  test -f /etc/pxnclient/service.ini
  dpkg --purge pxnclient
  test ! -e /etc/pxnclient/service.ini
  if ls /etc/systemd/system/*.wants/pxn-dial-service.socket >/dev/null 2>&1; then
    echo "the dial service's socket is still enabled after the purge" >&2
    return 1
  fi
  trap - EXIT
  echo "package check passed: $deb"
}

# Starts the installed client without options for a few seconds: it must find
# its settings, its data and the dial service on its usual socket, and keep
# running at its login. A network namespace of its own keeps its requests from
# leaving the machine; its user folders and the service's folders are the
# check's own.
check_client_starts() {
  local dir status=0 service=""
  dir="$(mktemp -d)"
  mkdir -m 700 "$dir/runtime"
  if [ -x /usr/sbin/pxn-dial-service ]; then
    if [ -e /run/pxn-dial-service.sock ]; then
      echo "/run/pxn-dial-service.sock is in use: a dial service runs here already" >&2
      rm -rf "$dir"
      return 1
    fi
    /usr/sbin/pxn-dial-service --foreground --state-dir "$dir/service-state" \
      --runtime-dir "$dir/service-run" &
    service=$!
    for _ in $(seq 100); do [ -S /run/pxn-dial-service.sock ] && break; sleep 0.1; done
  fi
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$dir/config" \
    XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime" \
    timeout 5 unshare -n /usr/bin/pxnclient >"$dir/out" 2>&1 || status=$?
  if [ -n "$service" ]; then
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    rm -f /run/pxn-dial-service.sock # ours: it was not there before
  fi
  if [ "$status" -ne 124 ] || ! ls "$dir"/runtime/pxnclient/instance-*.lock >/dev/null 2>&1; then
    cat "$dir/out" >&2
    echo "the installed client did not keep running at its login (exit $status)" >&2
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
}

# Starts the installed service in the foreground on a socket of the check's own
# and asks it the version any client may ask for.
check_dial_service() {
  local dir pid answer
  dir="$(mktemp -d)"
  grep -q "6.7" <<<"$(/usr/sbin/pxn-dial-service --version)"
  test -f /usr/share/man/man8/pxn-dial-service.8.gz
  if dpkg -L pxnclient | grep -q '/pxn-dial-service\.socket$'; then
    echo "its socket is enabled:" /etc/systemd/system/*.wants/pxn-dial-service.socket
    test -L /etc/systemd/system/*.wants/pxn-dial-service.socket
  fi
  /usr/sbin/pxn-dial-service --foreground --socket "$dir/dial.sock" &
  pid=$!
  for _ in $(seq 100); do [ -S "$dir/dial.sock" ] && break; sleep 0.1; done
  answer="$(python3 - "$dir/dial.sock" <<'PY' || true
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
s.connect(sys.argv[1])
# a frame: 4-byte big-endian length, then the request's lines
payload = b"pxn-dial 1 version\nid=1\n"
s.sendall(len(payload).to_bytes(4, "big") + payload)
data = b""
while len(data) < 4 or len(data) < 4 + int.from_bytes(data[:4], "big"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
print(data[4:].decode(errors="replace").replace("\n", " ").strip())
PY
)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$dir"
  echo "the service answers: $answer"
  case "$answer" in *"pxn-dial 1 ok"*version=6.7*) ;; *) echo "no version from the dial service" >&2; return 1 ;; esac
}
