# Runs a Windows test program (under the Wine given first) with the stand-in
# rasapi32.dll beside it loaded in place of the system's; the session's other
# DLL overrides stay.
WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}rasapi32=n"
export WINEDLLOVERRIDES
exec "$@"
