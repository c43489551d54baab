#!/bin/sh
# com_pair.sh FIRST SECOND PROGRAM [ARG...]
#
# Runs a Windows test program under Wine with the COM ports numbered FIRST and
# SECOND joined back to back: socat makes a pair of pseudo-terminals, and the
# prefix's dosdevices/comN links point at them. The program finds the port
# names in TCOM_TEST_COM_PAIR.
set -u
first=$1
second=$2
shift 2
: "${WINEPREFIX:?the Wine prefix to run in}"

links=$(mktemp -d)
socat pty,raw,echo=0,link="$links/a" pty,raw,echo=0,link="$links/b" </dev/null >"$links/socat.log" 2>&1 &
socat=$!
stop() {
    kill "$socat" 2>/dev/null
    wait "$socat" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com$first" "$WINEPREFIX/dosdevices/com$second"
    rm -rf "$links"
}
trap stop EXIT

tries=0
while [ ! -e "$links/a" ] || [ ! -e "$links/b" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$socat" 2>/dev/null; then
        echo "com_pair.sh: socat made no pseudo-terminals:" >&2
        cat "$links/socat.log" >&2
        exit 1
    fi
    sleep 0.1
done
ln -sfn "$(readlink "$links/a")" "$WINEPREFIX/dosdevices/com$first"
ln -sfn "$(readlink "$links/b")" "$WINEPREFIX/dosdevices/com$second"

TCOM_TEST_COM_PAIR="COM$first,COM$second" ${TCOM_WINE:-wine} "$@"
status=$?
exit "$status"
