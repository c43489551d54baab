#!/usr/bin/env bash
# Installs the three Debian packages from PACKAGES_DIR, builds the consumer
# against them through find_package(tcom) and through pkg-config, runs
# tcomcat and its manual, checks the service unit, then removes the packages
# and checks that they left nothing behind.
#   deb_test.sh PACKAGES_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
packages=$1 source=$2
names=(tcomcat libtcom-dev libtcom0)

skip() { echo "deb packages: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
        skip "$name is installed on this machine already, and is left alone"
    fi
done
debs=("$packages"/libtcom0_*.deb "$packages"/libtcom-dev_*.deb "$packages"/tcomcat_*.deb)

if command -v lintian >/dev/null; then
    # Errors fail; warnings are shown.
    lintian --fail-on error "${debs[@]}"
fi

work=$(mktemp -d)
cleanup() {
    dpkg -P "${names[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# Every path the packages hold, and which of them the system had before.
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done | sed 's|^\./|/|; s|/$||' |
    grep -v '^$' | sort -u >"$work/files"
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/files" >"$work/before"

dpkg -i "${debs[@]}" >/dev/null

cmake -S "$source" -B "$work/cmake" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++20 "$source/main.cpp" -o "$work/consumer-pc" $(pkg-config --cflags --libs tcom)
"$work/consumer-pc"

tcomcat --version
man -w tcomcat >/dev/null
man -w tcom.7 >/dev/null
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no /usr/lib/systemd/system/tcomcat@.service
fi

dpkg -P "${names[@]}" >/dev/null
left=()
while read -r path; do
    if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$work/before"; then
        left+=("$path")
    fi
done <"$work/files"
if [ ${#left[@]} -ne 0 ]; then
    echo "deb packages: left behind after removal: ${left[*]}" >&2
    exit 1
fi
echo "deb packages: installed, linked both ways, ran and removed cleanly"
