# Sourced by the tests that run a program in a real terminal: a tmux server
# of their own in a temporary directory, one pane named by $pane, its text
# read back with capture-pane. Sets $dir; removes it and the server on exit.
dir=$(mktemp -d)
socket=$dir/tmux
tmux() { command tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
    tmux kill-server 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

screen() { tmux capture-pane -p -t "$pane" | sed -e 's/[[:space:]]*$//' | sed -e '/^$/d'; }
# Polls the pane (up to 10 s) until its text contains $1.
wait_for() {
    for _ in $(seq 1000); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.01
    done
    echo "never showed: $1" >&2
    screen >&2
    exit 1
}
