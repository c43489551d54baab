#!/usr/bin/env bash
# Unpacks the Windows zip from PACKAGES_DIR as a user would, builds the
# consumer against it with the compiler line its README gives and with CMake
# through its toolchain file, and runs both and tcomcat.exe under Wine in a
# throwaway prefix.
#   zip_test.sh PACKAGES_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
packages=$1 source=$(cd "$2" && pwd)

skip() { echo "windows zip: skipped: $*"; exit 0; }
command -v i686-w64-mingw32-g++-posix >/dev/null || skip "no MinGW-w64 compiler"
command -v wine >/dev/null || skip "no Wine"
command -v unzip >/dev/null || skip "no unzip"

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

unzip -q "$packages"/tcom-*-win32.zip -d "$work"
tcom=$(echo "$work"/tcom-*-win32)
for file in bin/tcom.dll bin/tcomcat.exe lib/libtcom.dll.a include/tcom.h README.txt LICENSE.txt; do
    [ -e "$tcom/$file" ] || { echo "windows zip: $file is missing" >&2; exit 1; }
done

mkdir -p "$work/app" "$WINEPREFIX"
i686-w64-mingw32-g++-posix -std=c++20 -static -I "$tcom/include" "$source/main.cpp" "$tcom/lib/libtcom.dll.a" \
    -o "$work/app/app.exe"
# Only system DLLs and tcom.dll, so the application runs wherever the DLL lies.
imports=$(i686-w64-mingw32-objdump -p "$work/app/app.exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll tcom.dll " ] || { echo "windows zip: app.exe imports $imports" >&2; exit 1; }
cmake -S "$source" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$tcom/cmake/mingw-i686.cmake" \
    -DCMAKE_PREFIX_PATH="$tcom" >/dev/null
cmake --build "$work/cmake" >/dev/null
cp "$tcom/bin/tcom.dll" "$work/app/"
cp "$tcom/bin/tcom.dll" "$work/cmake/"

wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
wine "$work/app/app.exe" </dev/null
wine "$work/cmake/consumer.exe" </dev/null
wine "$tcom/bin/tcomcat.exe" --version </dev/null
echo "windows zip: unpacked, linked both ways and ran under Wine"
