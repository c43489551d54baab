#!/usr/bin/env bash
# The manual page and --help name the same options.
#   manual_options.sh TCOMCAT MANUAL_PAGE
set -euo pipefail
tcomcat=$1 manual=$2

# Option names (-v, --once) in the help's "Options:" section, up to the next
# section heading.
help_options=$("$tcomcat" --help | sed -n '/^Options:/,/^[A-Z][a-z ]*:/p' |
    grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u)
# The same in the manual's OPTIONS section, where a dash is written \-.
manual_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$manual" | grep -E '^\.(B|BR|BI|IR) ' |
    sed 's/\\-/-/g' | grep -oE '(^|[ ,"])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,"' | sort -u)

if [ "$help_options" != "$manual_options" ]; then
    echo "tcomcat --help and $manual name different options:" >&2
    diff <(echo "$help_options") <(echo "$manual_options") | sed -n 's/^< /  only in --help: /p; s/^> /  only in the manual: /p' >&2
    exit 1
fi
[ -n "$help_options" ] || { echo "no options found in tcomcat --help" >&2; exit 1; }
echo "tcomcat manual: the same $(echo "$help_options" | wc -l) options as --help"
