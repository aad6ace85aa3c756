# What `cmake --install` puts in place, in three components that the Debian
# packages follow:
#   programs     the launcher and varnel-ping, with their man pages on Linux
#   library      the C interface's shared library (the DLL on Windows)
#   development  its header and import library, on Linux also the C++
#                library with its headers, a CMake package
#                (find_package(VarnelLaunch CONFIG) gives varnel::caller_c,
#                and on Linux varnel::caller) and pkg-config files
# On Windows everything lies under one folder, the programs and the DLL at
# its top, as in the release zip. Every version comes from project().
# Libraries go to the multiarch directory where the system has one, as
# Debian's own do.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  set(VARNEL_INSTALL_BINDIR .)
else()
  set(VARNEL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelLaunch)

install(TARGETS varnel-launch varnel-ping RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR}
        COMPONENT programs)
install(TARGETS varnel_caller_c EXPORT VarnelLaunchTargets
        RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/caller/include/varnel/caller_c.h
              ${PROJECT_BINARY_DIR}/include/varnel/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel COMPONENT development)

if(NOT WIN32)
  foreach(page varnel-launch varnel-ping)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT programs)
  endforeach()

  install(TARGETS varnel_caller EXPORT VarnelLaunchTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/caller/include/varnel/ping_call.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel COMPONENT development)

  # The prefix that the tree is installed to, written at install time, as
  # pkg-config expects, so that it leaves out the system's own folders (the
  # packages install to /usr); a tree installed under DESTDIR is read with
  # PKG_CONFIG_SYSROOT_DIR.
  set(VARNEL_PC_PREFIX @VARNEL_PC_PREFIX@)
  foreach(pc varnel-caller varnel-caller-c)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pc/${pc}.pc.in
                   @ONLY)
    install(CODE "
      file(READ \"${PROJECT_BINARY_DIR}/pc/${pc}.pc.in\" pc)
      string(REPLACE \"@VARNEL_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
      file(WRITE \"${PROJECT_BINARY_DIR}/pc/${pc}.pc\" \"\${pc}\")" COMPONENT development)
    install(FILES ${PROJECT_BINARY_DIR}/pc/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
            COMPONENT development)
  endforeach()
endif()

install(EXPORT VarnelLaunchTargets NAMESPACE varnel:: DESTINATION ${package_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnelLaunchConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
              ${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)
