# Cross-builds the 32-bit Windows DLL with Debian's MinGW-w64 and runs what
# CTest runs under Wine:
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The posix thread model is the one whose libstdc++ has std::thread (the tests
# stop waits from a second thread). Executables link their runtime statically
# so they import only system DLLs and tcom.dll; the DLL's own link is set in
# src/platform/win32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TCOM_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TCOM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TCOM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TCOM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TCOM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages are looked for in the MinGW root and where CMAKE_PREFIX_PATH says,
# so that an application finds an unpacked tcom zip by its folder.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TCOM_WINE wine)
if(TCOM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TCOM_WINE})
endif()
