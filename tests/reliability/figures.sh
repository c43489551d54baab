#!/usr/bin/env bash
# Prints the reliability suite's figures under a heading, one line per area:
# the totals of the records that its test binaries appended to the file
# given (area, what, kind, value; see figures.h).
set -euo pipefail
file=$1
heading=${2:-Reliability figures}
[ -s "$file" ] || exit 0
echo "$heading:"
LC_ALL=C sort -t$'\t' -k1,1 -k2,2 -s "$file" | awk -F'\t' '
function flush() {
    if (area == "") return
    line = ""
    for (i = 1; i <= n; i++) {
        w = order[i]
        text = sprintf("%.0f %s", total[w], w)
        if (kind[w] == "bytes") text = text sprintf(" (%.1f MiB)", total[w] / 1048576)
        line = line (i > 1 ? ", " : "") text
    }
    printf "  %s: %s\n", area, line
    n = 0
    split("", total); split("", kind)
}
{
    if ($1 != area) { flush(); area = $1 }
    if (!($2 in total)) { order[++n] = $2; total[$2] = 0; kind[$2] = $3 }
    if ($3 == "largest") { if ($4 + 0 > total[$2]) total[$2] = $4 + 0 }
    else total[$2] += $4
}
END { flush() }'
