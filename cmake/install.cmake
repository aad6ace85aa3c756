# What `cmake --install` puts in place, in three components that the Debian
# packages follow:
#   programs     the launcher and varnel-ping, with their man pages on Linux
#   library      the C interface's shared library (the DLL on Windows)
#   development  its headers and import libraries (on Windows one for mingw
#                and one for Visual Studio), on Linux also the C++ library
#                and pkg-config files, and a CMake package
#                (find_package(VarnelLaunch CONFIG) gives varnel::caller_c,
#                and on Linux varnel::caller)
# On Windows everything lies under one folder, as in the release zip. Every
# version comes from project().
# Libraries go to the multiarch directory where the system has one, as
# Debian's own do.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Windows trees hold an x86 and an x64 build side by side: the DLL, its
# import libraries and its CMake targets go to folders of their bitness,
# and the CMake package picks the ones of the program that finds it.
set(VARNEL_TARGETS_FILE VarnelLaunchTargets.cmake)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x64)
  else()
    set(arch x86)
  endif()
  set(VARNEL_INSTALL_BINDIR bin/${arch})
  set(VARNEL_INSTALL_LIBDIR lib/${arch})
  set(VARNEL_TARGETS_FILE VarnelLaunchTargets-${arch}.cmake)
  set(package_dir lib/cmake/VarnelLaunch)
else()
  set(VARNEL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VARNEL_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VarnelLaunch)
endif()

install(TARGETS varnel-launch varnel-ping RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR}
        COMPONENT programs)
install(TARGETS varnel_caller_c EXPORT VarnelLaunchTargets
        RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${VARNEL_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${VARNEL_INSTALL_LIBDIR} COMPONENT development)
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/varnel-caller-c.lib DESTINATION ${VARNEL_INSTALL_LIBDIR}
          COMPONENT development)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/caller/include/varnel/caller_c.h
              ${PROJECT_BINARY_DIR}/include/varnel/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnel COMPONENT development)

if(NOT WIN32)
  # The pages carry the release's date, from the changelog, so that the same
  # source gives the same pages.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog released REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX MATCH "[0-9]+ [A-Z][a-z]+ [0-9]+" VARNEL_RELEASE_DATE "${released}")
  foreach(page varnel-launch varnel-ping)
    configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT programs)
  endforeach()

  install(TARGETS varnel_caller EXPORT VarnelLaunchTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/caller/include/varnel/ping_call.h
                ${PROJECT_SOURCE_DIR}/caller/include/varnel/ping_hosts.h
                ${PROJECT_SOURCE_DIR}/caller/include/varnel/statistics.h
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
        FILE ${VARNEL_TARGETS_FILE} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnelLaunchConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
                              INSTALL_DESTINATION ${package_dir})
if(WIN32)
  # One package for both bitnesses; the config file turns a program away
  # whose bitness the tree does not hold.
  set(arch_independent ARCH_INDEPENDENT)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion ${arch_independent})
install(FILES ${PROJECT_BINARY_DIR}/VarnelLaunchConfig.cmake
              ${PROJECT_BINARY_DIR}/VarnelLaunchConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)
