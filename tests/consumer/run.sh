#!/usr/bin/env bash
# Installs the build into a fresh prefix, runs the installed tcomcat, then
# builds and runs the consumer against the library twice: once through
# find_package(tcom), once through pkg-config.
#   run.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX [EXTRA_CXX_FLAGS]
set -euo pipefail
build=$1 source=$2 cxx=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
# Installed programs find the library installed beside them, wherever the
# prefix is.
if [ -x "$prefix/bin/tcomcat" ]; then
    "$prefix/bin/tcomcat" --version
fi

cmake -S "$source" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

pc=$(find "$prefix" -name tcom.pc -print -quit)
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir tcom)
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 $flags "$source/main.cpp" -o "$work/consumer-pc" \
    $(pkg-config --cflags --libs tcom) -Wl,-rpath,"$libdir"
"$work/consumer-pc"
