# What an installation holds (cmake --install, and the packages built from
# it by cmake/OrvanPackaging.cmake, which names the components and their
# documentation folders ORVAN_DOCDIR_<component>), by component:
#
#   zelvan, dorvix, dialogs, dialogs_fltk
#            one library each under its versioned names, with the plain name
#            that is loaded at run time (libdorvix.so loads libzelvan.so from
#            its own folder, LocationPath names libdorvix.so, DialogsPath
#            names libdialogs.so or libdialogs-fltk.so)
#   runtime  the default configuration in <etc>/orvan/; the documentation
#   dev      the public headers, the CMake package orvan (imported targets
#            orvan::zelvan, orvan::dorvix, orvan::headers), the pkg-config
#            files orvan, orvan-zelvan and orvan-dorvix, the examples
#   tools    termprobe, dorvixrun, zelvancon, veltasetup, portanchor with its
#            device tool and driver data
#   termsim  the terminal simulator and its scenarios
#   gateway  orvan-gateway, its systemd template unit, its default
#            configuration in <etc>/orvan/gateway/ and its documentation
#   debug    the debug information of every installed binary, in separate
#            files under lib/debug/.build-id/
#   folders  the folders of the default configuration under <var>/lib/orvan
#            (the packages make these in their maintainer scripts instead)
#
# <etc> is /etc and <var> is /var for the prefix /usr (and for /), else the
# prefix's etc/ and var/; the choice is made when installing, so
# "cmake --install --prefix DIR" and the packages both get it right.
#
# Builds of the release kinds (Release, RelWithDebInfo, MinSizeRel) are
# installed stripped; their debug information goes to the debug component.
include(CMakePackageConfigHelpers)

set(ORVAN_LIBRARY_TARGETS zelvan dorvix dialogs dialogs_fltk)
set_target_properties(${ORVAN_LIBRARY_TARGETS} PROPERTIES
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(orvan_public PROPERTIES EXPORT_NAME headers)
# Who links the core library gets its header, orvan/Zelvan.h.
target_link_libraries(zelvan INTERFACE orvan_public)

set(ORVAN_DATA_SUBDIR ${CMAKE_INSTALL_DATADIR}/orvan)
set(ORVAN_CMAKE_SUBDIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvan)
set(ORVAN_BINARIES)

# The start of every install script below: the steps of
# OrvanInstallSteps.cmake and what they need to know of this build. Each
# component's scripts run on their own (the packages install one component
# at a time), so each brings them along.
set(ORVAN_INSTALL_PRELUDE "include(\"${CMAKE_CURRENT_LIST_DIR}/OrvanInstallSteps.cmake\")
set(ORVAN_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(ORVAN_READELF \"${CMAKE_READELF}\")
set(ORVAN_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(ORVAN_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
set(ORVAN_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
set(ORVAN_SOVERSION \"${PROJECT_VERSION_MAJOR}\")
")

# orvan_install_binaries(<component> <destination> [EXPORT] <target>...)
# Installs the targets (with EXPORT: also into the CMake package), strips
# the installed files of a release build and gives their debug information
# to the debug component.
function(orvan_install_binaries component destination)
  cmake_parse_arguments(B "EXPORT" "" "" ${ARGN})
  foreach(target IN LISTS B_UNPARSED_ARGUMENTS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
    elseif(B_EXPORT)
      # The libraries are loaded by their SONAME file, which goes with them;
      # the plain name is for linking: the development package's.
      install(TARGETS ${target} EXPORT orvanTargets
              LIBRARY DESTINATION ${destination} COMPONENT ${component} NAMELINK_COMPONENT dev)
    else()
      install(TARGETS ${target}
              LIBRARY DESTINATION ${destination} COMPONENT ${component} NAMELINK_COMPONENT dev)
    endif()
    install(CODE "${ORVAN_INSTALL_PRELUDE}orvan_strip_installed(\"${destination}/$<TARGET_FILE_NAME:${target}>\")"
            COMPONENT ${component})
    install(CODE "${ORVAN_INSTALL_PRELUDE}orvan_keep_debug_info(\"$<TARGET_FILE:${target}>\")" COMPONENT debug)
  endforeach()
endfunction()

orvan_install_binaries(zelvan ${CMAKE_INSTALL_LIBDIR} EXPORT zelvan)
orvan_install_binaries(dorvix ${CMAKE_INSTALL_LIBDIR} EXPORT dorvix)
orvan_install_binaries(dialogs ${CMAKE_INSTALL_LIBDIR} dialogs)
orvan_install_binaries(dialogs_fltk ${CMAKE_INSTALL_LIBDIR} dialogs_fltk)
orvan_install_binaries(tools ${CMAKE_INSTALL_BINDIR} termprobe dorvixrun zelvancon)
# The window programs apart, so that a till without a screen gets no X11.
orvan_install_binaries(tools_gui ${CMAKE_INSTALL_BINDIR} veltasetup portanchor portanchor_devcon)
orvan_install_binaries(termsim ${CMAKE_INSTALL_BINDIR} termsim_cli)
orvan_install_binaries(gateway ${CMAKE_INSTALL_BINDIR} orvan-gateway)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/portanchor/data/
        DESTINATION ${ORVAN_DATA_SUBDIR}/portanchor COMPONENT tools_gui)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/termsim/scenarios/
        DESTINATION ${ORVAN_DATA_SUBDIR}/termsim/scenarios COMPONENT termsim
        FILES_MATCHING PATTERN "*.sim")

# The gateway's unit, its default configuration and its documentation (the
# token is made by the package when it is installed).
install(FILES ${CMAKE_SOURCE_DIR}/tools/gateway/systemd/orvan-gateway@.service
        DESTINATION lib/systemd/system COMPONENT gateway)
install(CODE "${ORVAN_INSTALL_PRELUDE}orvan_install_gateway_configuration()" COMPONENT gateway)
install(FILES ${CMAKE_SOURCE_DIR}/docs/gateway.md ${CMAKE_SOURCE_DIR}/docs/gateway.openapi.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvan-gateway COMPONENT gateway)

# The default configuration, its folders, and the documentation.
install(CODE "${ORVAN_INSTALL_PRELUDE}orvan_install_configuration()" COMPONENT runtime)
install(CODE "${ORVAN_INSTALL_PRELUDE}orvan_make_folders()" COMPONENT folders)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/configuration.md
              ${CMAKE_SOURCE_DIR}/docs/dialogs.md
        DESTINATION ${ORVAN_DOCDIR_runtime} COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/tools/termsim/README.md
        DESTINATION ${ORVAN_DOCDIR_termsim} COMPONENT termsim)
install(FILES ${CMAKE_SOURCE_DIR}/docs/replay.md DESTINATION ${ORVAN_DOCDIR_termsim} COMPONENT termsim)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/
        DESTINATION ${ORVAN_DOCDIR_runtime}/configuration COMPONENT runtime PATTERN "*.sh" EXCLUDE)
# Run with sh, as the README shows: documentation is not executable.
install(FILES ${CMAKE_SOURCE_DIR}/docs/examples/two-terminals.sh
        DESTINATION ${ORVAN_DOCDIR_runtime}/examples COMPONENT runtime
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# For integrators: headers, examples, the CMake package, pkg-config files.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/orvan
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev FILES_MATCHING PATTERN "*.h")
install(TARGETS orvan_public EXPORT orvanTargets)
install(FILES ${CMAKE_SOURCE_DIR}/examples/purchase.c ${CMAKE_SOURCE_DIR}/examples/purchase.cpp
        DESTINATION ${ORVAN_DOCDIR_dev}/examples COMPONENT dev)

install(EXPORT orvanTargets NAMESPACE orvan:: DESTINATION ${ORVAN_CMAKE_SUBDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvanConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/orvanConfig.cmake
  INSTALL_DESTINATION ${ORVAN_CMAKE_SUBDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/orvanConfigVersion.cmake
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/orvanConfig.cmake ${CMAKE_BINARY_DIR}/package/orvanConfigVersion.cmake
        DESTINATION ${ORVAN_CMAKE_SUBDIR} COMPONENT dev)

# pkg-config files that find the installation from where they lie, so an
# installation moved with "cmake --install --prefix" still works.
file(RELATIVE_PATH ORVAN_PC_TO_PREFIX
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVAN_PC_TO_PREFIX "${ORVAN_PC_TO_PREFIX}")
foreach(pc orvan orvan-zelvan orvan-dorvix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()
