#!/usr/bin/env bash
# The keys example as a person uses it: run in a tmux pane, keys sent with
# `tmux send-keys`, the screen read back with `capture-pane`. Checks what the
# keys give, that nothing is echoed, and that the terminal's settings are the
# same after the program as before it.
#
#   keys_in_tmux.sh KEYS_PROGRAM
set -euo pipefail
program=$1
pane=keys
. "$(dirname "$0")/tmux_pane.sh"

tmux new-session -d -s keys -x 80 -y 40 \
    "stty -g >'$dir/before'; '$program'; echo \"ended \$?\"; stty -g >'$dir/after'; sleep 60"
wait_for "press keys, q quits"

# Keys whose bytes are all there at once can go in one burst; Escape goes on
# its own, since what follows it within the wait would be taken for part of
# a sequence.
tmux send-keys -t keys a Up Down Left Right Home End IC DC PPage NPage F1 F5 F10 F11 F12 Enter BTab é
wait_for "key 169"
tmux send-keys -t keys Escape
wait_for "key 27 Escape"
tmux send-keys -t keys q
wait_for "ended 0"
for _ in $(seq 1000); do
    [ -s "$dir/after" ] && break
    sleep 0.01
done

expected="press keys, q quits
key 97 'a'
key 0 72 Up
key 0 80 Down
key 0 75 Left
key 0 77 Right
key 0 71 Home
key 0 79 End
key 0 82 Insert
key 0 83 Delete
key 0 73 PgUp
key 0 81 PgDn
key 0 59 F1
key 0 63 F5
key 0 68 F10
key 0 87 F11
key 0 88 F12
key 13 Enter
key 9 Tab
key 195
key 169
key 27 Escape
key 113 'q'
ended 0"
shown=$(screen)
if [ "$shown" != "$expected" ]; then
    echo "the screen shows:" >&2
    echo "$shown" >&2
    echo "expected:" >&2
    echo "$expected" >&2
    exit 1
fi
if ! cmp -s "$dir/before" "$dir/after"; then
    echo "terminal settings changed: $(cat "$dir/before") -> $(cat "$dir/after")" >&2
    exit 1
fi
echo "keys in tmux: as expected"
