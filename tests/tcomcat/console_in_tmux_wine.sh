#!/usr/bin/env bash
# tcomcat.exe console tcp:... in a real terminal (tmux) under Wine: the keys
# of Wine's console window reach the server as a terminal sends them (Up as
# ESC [ A, F1 as ESC O P, Enter as CR), what the server sends shows, and
# Ctrl+] then q quits with status 0.
#   console_in_tmux_wine.sh TCOMCAT_EXE     (WINEPREFIX set)
# Exits 77 (skipped) where tmux is missing.
set -euo pipefail
exe=$1
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the build}"
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket=tcomcat-wine-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The server: says hello, then writes what it receives to a file until the
# client goes.
python3 - "$work" <<'PY' &
import socket, sys
work = sys.argv[1]
server = socket.create_server(("127.0.0.1", 0))
open(f"{work}/port", "w").write(str(server.getsockname()[1]))
server.settimeout(60)
client, _ = server.accept()
client.sendall(b"hello from the server\r\n")
with open(f"{work}/received", "wb") as received:
    while (data := client.recv(100)):
        received.write(data)
        received.flush()
PY
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

tmux -L "$socket" new-session -d -x 80 -y 24 \
    "wine '$exe' console tcp:127.0.0.1:$port; echo status=\$? > '$work/status'; sleep 30"
screen() { tmux -L "$socket" capture-pane -t 0 -p; }
waitfor() { # what, seconds
    for _ in $(seq $(($2 * 20))); do
        eval "$1" && return 0
        sleep 0.05
    done
    return 1
}
waitfor 'screen | grep -q "hello from the server"' 60 || { echo "no greeting on the screen:"; screen; exit 1; }
tmux -L "$socket" send-keys -t 0 "ab" Up F1 Enter
expected=$(printf 'ab\033[A\033OP\r' | od -An -tx1)
waitfor '[ "$(od -An -tx1 < "$work/received" 2>/dev/null)" = "$expected" ]' 10 ||
    { echo "the server got:"; od -c "$work/received"; exit 1; }
tmux -L "$socket" send-keys -t 0 C-] q
waitfor '[ -s "$work/status" ]' 20 || { echo "tcomcat did not quit:"; screen; exit 1; }
[ "$(cat "$work/status")" = status=0 ] || { echo "tcomcat quit with $(cat "$work/status")"; exit 1; }
wait
echo "console under Wine: keys as a terminal sends them, and the quit"
