# Installs the library, its headers, a CMake package (find_package(tcom)
# gives tcom::tcom) and a pkg-config file, tcomcat with its manual and service
# unit, and the licence. Each file belongs to one of three components, which
# the packages follow: runtime (the shared library), dev (what building an
# application against it needs) and tcomcat.
include(CMakePackageConfigHelpers)

install(TARGETS tcom EXPORT tcomTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(TCOM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tcom)
install(EXPORT tcomTargets NAMESPACE tcom:: DESTINATION ${TCOM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/tcomConfig.cmake.in
        ${PROJECT_BINARY_DIR}/tcomConfig.cmake INSTALL_DESTINATION ${TCOM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tcomConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tcomConfig.cmake ${PROJECT_BINARY_DIR}/tcomConfigVersion.cmake
        DESTINATION ${TCOM_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds the prefix from where it lies, so that a copy
# installed with `cmake --install --prefix DIR` points into DIR.
file(RELATIVE_PATH TCOM_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/tcom.pc.in ${PROJECT_BINARY_DIR}/tcom.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tcom.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

if(WIN32)
    # The zip: everything at its root beside the licence and a short guide.
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT runtime)
    install(FILES dist/windows/README.txt DESTINATION . COMPONENT runtime)
    install(FILES cmake/mingw-i686.cmake DESTINATION cmake COMPONENT dev)
else()
    # Manual pages go compressed, as man and the package tools expect.
    find_program(TCOM_GZIP gzip)
    set(TCOM_MAN_PAGES tcom.7:dev)
    if(TCOM_BUILD_TOOLS)
        list(APPEND TCOM_MAN_PAGES tcomcat.1:tcomcat)
    endif()
    foreach(entry ${TCOM_MAN_PAGES})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 page)
        list(GET parts 1 component)
        string(REGEX REPLACE ".*\\." "" section ${page})
        set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
        add_custom_command(OUTPUT ${compressed}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
            COMMAND ${TCOM_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${compressed}
            DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
        list(APPEND TCOM_COMPRESSED_MAN ${compressed})
        install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
    endforeach()
    add_custom_target(tcom_man ALL DEPENDS ${TCOM_COMPRESSED_MAN})

    if(TCOM_BUILD_TOOLS)
        install(FILES dist/systemd/tcomcat@.service DESTINATION lib/systemd/system COMPONENT tcomcat)
        install(FILES dist/serial-over-tcp.conf DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tcomcat/examples
                COMPONENT tcomcat)
    endif()
endif()

include(cmake/Packaging.cmake)
