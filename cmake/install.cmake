# What `cmake --install` puts in place: the launcher and varnel-ping with
# their man pages and, on Linux, the caller library with its headers, a
# CMake package (find_package(VarnelLaunch CONFIG) gives varnel::caller) and
# a pkg-config file. Every version comes from project().
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS varnel-launch varnel-ping RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  return()
endif()

foreach(page varnel-launch varnel-ping)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(TARGETS varnel_caller varnel_report_format EXPORT VarnelLaunchTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/caller/ping_call.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel)
install(FILES ${PROJECT_SOURCE_DIR}/src/ping/report_format.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel/ping)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelLaunch)
install(EXPORT VarnelLaunchTargets NAMESPACE varnel:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnelLaunchConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
              ${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
        DESTINATION ${package_dir})

# Relative to where it lies, so that the file holds wherever the tree is put.
file(RELATIVE_PATH VARNEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VARNEL_PC_TO_PREFIX ${VARNEL_PC_TO_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnel-caller.pc.in
               ${PROJECT_BINARY_DIR}/varnel-caller.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varnel-caller.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
