#!/bin/sh
# dll_boundary.sh OBJDUMP DLL IMPORT...
#
# Checks what a Windows DLL shows the world: it imports exactly the DLLs named
# (the system's, so that it runs without the compiler's runtime beside it),
# and it exports the port classes and nothing of the platform layer.
set -u
objdump=$1
dll=$2
shift 2

headers=$("$objdump" -p "$dll") || exit 1
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort)
expected=$(for name in "$@"; do echo "$name"; done | tr 'a-z' 'A-Z' | sort)
status=0
if [ "$imports" != "$expected" ]; then
    echo "imports:" $imports
    echo "expected:" $expected
    status=1
fi

# Mangled names of the platform layer's functions carry its namespace.
leaks=$(printf '%s\n' "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -c '8platform')
if [ "$leaks" -ne 0 ]; then
    echo "the platform layer's names are exported:"
    printf '%s\n' "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep '8platform'
    status=1
fi
exports=$(printf '%s\n' "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -c '_ZN[0-9]*T\(Com\|Serial\|Tcpip\|Pipe\|Stdio\)')
if [ "$exports" -eq 0 ]; then
    echo "no port class is exported"
    status=1
fi
[ "$status" -eq 0 ] && echo "imports: $(echo $imports); $exports port class members exported"
exit "$status"
