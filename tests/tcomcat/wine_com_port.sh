#!/usr/bin/env bash
# A client script of ours (rfc2217_pyserial.py, serial_settings.py) run on
# this machine against tcomcat.exe under Wine, with a serial:COMn endpoint on
# a pseudo-terminal. Wine's COM ports are links to ttys in the prefix's
# dosdevices: COMn, named by the caller so that tests running at once each
# have their own, is made a link to one end of a socat pseudo-terminal pair.
#   wine_com_port.sh TCOMCAT_EXE CLIENT_SCRIPT COMn     (WINEPREFIX set)
# Exits 77 (skipped) where socat or Debian's python3-serial is missing.
set -euo pipefail
exe=$1 client=$2 com=$3
python=/usr/bin/python3
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build}"
command -v socat >/dev/null || { echo "skipped: socat is not installed"; exit 77; }
"$python" -c 'import serial.rfc2217' 2>/dev/null ||
    { echo "skipped: pyserial is not installed for $python (Debian: python3-serial)"; exit 77; }

log=$(mktemp)
link=$WINEPREFIX/dosdevices/${com,,}
socat -d -d pty,raw,echo=0 pty,raw,echo=0 2>"$log" &
socat_pid=$!
trap 'kill "$socat_pid" 2>/dev/null || true; rm -f "$log" "$link"' EXIT
# socat relays once it says so, after naming both ends.
for _ in $(seq 100); do
    grep -q 'starting data transfer loop' "$log" && break
    sleep 0.05
done
mapfile -t ptys < <(grep -o '/dev/pts/[0-9]*' "$log")
[ "${#ptys[@]}" -ge 2 ] || { echo "socat gave no pseudo-terminals" >&2; exit 1; }
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "${ptys[0]}" "$link"
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$python" "$client" "$port" "${ptys[0]}" "${ptys[1]}" "$com" wine "$exe"
