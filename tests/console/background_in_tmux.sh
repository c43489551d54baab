#!/usr/bin/env bash
# A program using the console port, started as a background job (`&`) from
# an interactive shell in a tmux pane. In the background its BytesReady says
# nothing waits and ClearInbound leaves the shell's keys alone, and neither
# changes the terminal nor stops the job; its ReadByte waits there, and gets
# its key once `fg` brings the job to the front. Stopped by Ctrl+Z, a job in
# the front gives the shell its terminal as the user had it, and takes it
# again on `fg`. The terminal's settings are the same afterwards as before.
#
#   background_in_tmux.sh CONSOLE_PROBE
set -euo pipefail
probe=$1
pane=shell
. "$(dirname "$0")/tmux_pane.sh"

# Polls the probe's reports (up to 10 s) until they are $1.
reported() {
    for _ in $(seq 1000); do
        if [ "$(cat "$dir/reports" 2>/dev/null)" = "$1" ]; then return 0; fi
        sleep 0.01
    done
    echo "the probe reported: $(cat "$dir/reports" 2>/dev/null)" >&2
    echo "expected: $1" >&2
    screen >&2
    exit 1
}
# Polls (up to 10 s) until the file $1 has been written.
written() {
    for _ in $(seq 1000); do
        if [ -s "$1" ]; then return 0; fi
        sleep 0.01
    done
    echo "never written: $1" >&2
    screen >&2
    exit 1
}
run() { tmux send-keys -t shell "$1" Enter; }
same_settings() {
    if ! cmp -s "$dir/before" "$1"; then
        echo "terminal settings changed: $(cat "$dir/before") -> $(cat "$1")" >&2
        exit 1
    fi
}

# Saves the shell's terminal settings as $dir/$1 (not there yet) and fails
# unless they are the ones it had at the start.
shell_settings_kept() {
    run "stty -g >'$dir/$1'"
    written "$dir/$1"
    same_settings "$dir/$1"
}
# `fg`, and once the job's read has taken the terminal (`stty -a` shows $1),
# a z for it: its reports are then $2, the job ends, `fg` with status 0
# (printed after the word $3), and the shell has its settings back.
fg_and_type_z() {
    run "fg"
    for _ in $(seq 1000); do
        if stty -a -F "$tty" | grep -qw -- "$1"; then break; fi
        sleep 0.01
    done
    tmux send-keys -t shell z
    reported "$2"
    run "echo \"$3 \$?\""
    wait_for "$3 0"
    shell_settings_kept after
}

tmux new-session -d -s shell -x 120 -y 30 "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"
wait_for '$'
tty=$(tmux display -p -t shell '#{pane_tty}')

run "stty -g >'$dir/before'; '$probe' k c k r 3>'$dir/reports' </dev/null &"
reported $'k 0\nc\nk 0'
# The job runs on, waiting in ReadByte, and the shell has the terminal as it
# was: it takes these commands.
run "jobs -l"
wait_for "Running"
shell_settings_kept during

# In the front, the job's read takes the terminal (no echo, no signal keys).
fg_and_type_z -isig $'k 0\nc\nk 0\nr 122' fg
if screen | grep -qF Stopped; then
    echo "the job was stopped:" >&2
    screen >&2
    exit 1
fi

# Ctrl+Z between reads stops the job with the user's settings back on the
# terminal; `fg` continues it, and its read takes the terminal again.
rm -f "$dir/reports" "$dir/stopped" "$dir/after"
run "'$probe' k K r 3>'$dir/reports'"
reported $'k 0'
tmux send-keys -t shell C-z
wait_for "Stopped"
shell_settings_kept stopped
fg_and_type_z -echo $'k 0\nK 1\nr 122' continued
echo "console in a background job, and stopped by Ctrl+Z: as expected"
