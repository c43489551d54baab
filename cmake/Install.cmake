# Installs the library, its headers, a CMake package (find_package(tcom)
# gives tcom::tcom) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tcom EXPORT tcomTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TCOM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tcom)
install(EXPORT tcomTargets NAMESPACE tcom:: DESTINATION ${TCOM_CMAKE_DIR})
configure_package_config_file(cmake/tcomConfig.cmake.in
        ${PROJECT_BINARY_DIR}/tcomConfig.cmake INSTALL_DESTINATION ${TCOM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tcomConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tcomConfig.cmake ${PROJECT_BINARY_DIR}/tcomConfigVersion.cmake
        DESTINATION ${TCOM_CMAKE_DIR})

# The pkg-config file finds the prefix from where it lies, so that a copy
# installed with `cmake --install --prefix DIR` points into DIR.
file(RELATIVE_PATH TCOM_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/tcom.pc.in ${PROJECT_BINARY_DIR}/tcom.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tcom.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
