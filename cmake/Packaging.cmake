# Packages made with cpack from an install of the build:
#   cpack -G DEB   (a native build configured with CMAKE_INSTALL_PREFIX=/usr)
#                  libtcom0, libtcom-dev and tcomcat, as Debian names them
#   cpack -G ZIP   (the Windows build) one zip of the DLL, its import library,
#                  the headers, tcomcat.exe and a short guide
# scripts/package makes both.
set(CPACK_PACKAGE_NAME tcom)
set(CPACK_PACKAGE_VENDOR "The tcom developers")
set(CPACK_PACKAGE_CONTACT "tcom developers <tcom@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME tcom-${PROJECT_VERSION}-win32)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    include(CPack)
    return()
endif()

set(CPACK_GENERATOR DEB)
# Each package's description below starts with its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TCOM_BUILD_TOOLS)
    list(APPEND CPACK_COMPONENTS_ALL tcomcat)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# tcomcat links the library of its sibling package: the dependency on that
# comes from the component's own, so the dependency scan need only find it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)

# The runtime package is named after the library's soname, so that two major
# versions can be installed side by side.
set(TCOM_RUNTIME_PACKAGE libtcom${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TCOM_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig runs through a trigger, once for everything dpkg installs.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "byte-stream port library for serial lines, TCP, pipes and the console
tcom gives a C++ application one port interface, TCom, over four links:
a serial device, a TCP/IPv4 connection (client, one-client-at-a-time server
or an adopted socket), a pair of anonymous pipes to another process and the
process's own console.

This package contains the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtcom-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION "byte-stream port library for serial lines, TCP and pipes - development files
tcom gives a C++ application one port interface, TCom, over four links:
a serial device, a TCP/IPv4 connection, a pair of anonymous pipes to
another process and the process's own console.

This package contains the headers, the CMake package (find_package(tcom)),
the pkg-config file and the overview manual page tcom(7).")

set(CPACK_DEBIAN_TCOMCAT_PACKAGE_NAME tcomcat)
set(CPACK_DEBIAN_TCOMCAT_PACKAGE_SECTION comm)
set(CPACK_COMPONENT_TCOMCAT_DEPENDS runtime)
set(CPACK_DEBIAN_TCOMCAT_DESCRIPTION "bridge between serial lines, TCP, programs and the terminal
tcomcat copies bytes both ways between two endpoints: a serial line, a TCP
connection or server, a program on a pair of pipes, or the terminal. It
shares a serial line over the network, serves a program to TCP clients or
gives the terminal to a device.

A systemd unit template, tcomcat@.service, runs one bridge per settings
file in /etc/tcomcat.")

# Every package carries the licence as its copyright file and a changelog,
# compressed as Debian's tools expect.
string(TIMESTAMP TCOM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(TCOM_PACKAGE_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
foreach(component runtime dev tcomcat)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT component IN_LIST CPACK_COMPONENTS_ALL)
        continue()
    endif()
    set(docs ${PROJECT_BINARY_DIR}/debian-docs/${package})
    configure_file(dist/debian/changelog.in ${docs}/changelog.Debian @ONLY)
    add_custom_command(OUTPUT ${docs}/changelog.Debian.gz
        COMMAND ${TCOM_GZIP} -9 -n -f -k ${docs}/changelog.Debian
        DEPENDS ${docs}/changelog.Debian VERBATIM)
    list(APPEND TCOM_PACKAGE_DOCS ${docs}/changelog.Debian.gz)
    install(FILES ${docs}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} RENAME copyright
            COMPONENT ${component})
endforeach()
add_custom_target(tcom_package_docs ALL DEPENDS ${TCOM_PACKAGE_DOCS})

include(CPack)
