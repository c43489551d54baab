#!/usr/bin/env bash
# Every C++ block of the README is a program of the tree, shown whole: its
# first line names the file (// tools/examples/NAME.cpp: ...), and the block
# is that file as it stands, which the build compiles and the example tests
# run.
#   readme_blocks.sh README SOURCE_DIR
set -euo pipefail
readme=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" '
    /^```cpp$/ { n++; inside = 1; next }
    /^```$/ && inside { inside = 0; next }
    inside { print > (dir "/" n ".cpp") }
' "$readme"

blocks=0 failed=0
for block in "$work"/*.cpp; do
    [ -e "$block" ] || break
    blocks=$((blocks + 1))
    file=$(sed -n '1s|^// \([^: ]*\.cpp\):.*|\1|p' "$block")
    if [ -z "$file" ]; then
        echo "README: a C++ block does not name its file on its first line: $(head -n 1 "$block")" >&2
        failed=1
    elif [ ! -f "$source/$file" ]; then
        echo "README: the block of $file names a file that is not in the tree" >&2
        failed=1
    elif ! diff -u "$source/$file" "$block" >&2; then
        echo "README: the block of $file differs from the file (above: what to change in the README)" >&2
        failed=1
    fi
done
[ "$blocks" -gt 0 ] || { echo "README: no C++ block found" >&2; exit 1; }
[ "$failed" -eq 0 ] && echo "README: $blocks C++ blocks, each a program of the tree"
exit "$failed"
