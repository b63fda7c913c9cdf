# The steps of an installation that install() cannot say by itself, run by
# the install scripts of OrvanInstall.cmake with the CMAKE_INSTALL_PREFIX,
# CMAKE_INSTALL_CONFIG_NAME and DESTDIR of the installation under way, and
# with ORVAN_OBJCOPY, ORVAN_READELF, ORVAN_SOURCE_DIR, ORVAN_BINARY_DIR and
# ORVAN_LIBDIR set by the script.

# The folders of configuration and variable data for the prefix: /etc and
# /var for /usr (and /), as the file system hierarchy has them; else below
# the prefix.
function(orvan_system_folders etc var)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
    set(${etc} /etc PARENT_SCOPE)
    set(${var} /var PARENT_SCOPE)
  else()
    set(${etc} ${CMAKE_INSTALL_PREFIX}/etc PARENT_SCOPE)
    set(${var} ${CMAKE_INSTALL_PREFIX}/var PARENT_SCOPE)
  endif()
endfunction()

function(orvan_release_build result)
  if(CMAKE_INSTALL_CONFIG_NAME MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Strips an installed binary (a path relative to the prefix, or absolute) of
# a release build: symbols not needed to link or load it, and the debug
# information, which the debug component keeps. The build id stays, so a
# debugger finds that information.
function(orvan_strip_installed file)
  orvan_release_build(release)
  if(NOT release)
    return()
  endif()
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${CMAKE_INSTALL_PREFIX}/${file}")
  endif()
  execute_process(COMMAND "${ORVAN_OBJCOPY}" --strip-unneeded --remove-section=.comment "$ENV{DESTDIR}${file}"
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "cannot strip ${file}: ${error}")
  endif()
endfunction()

# The debug information of a built binary, in a file of its own under
# lib/debug/.build-id/ named by the binary's build id, where debuggers look
# (set debug-file-directory to the prefix's lib/debug outside /usr).
function(orvan_keep_debug_info built)
  orvan_release_build(release)
  if(NOT release)
    return()
  endif()
  execute_process(COMMAND "${ORVAN_READELF}" --wide --sections --notes "${built}"
                  OUTPUT_VARIABLE facts RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read ${built}")
  endif()
  if(NOT facts MATCHES "\\.debug_info")
    return()  # a Release build: nothing to keep
  endif()
  if(NOT facts MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${built} has no build id")
  endif()
  set(folder "${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${CMAKE_MATCH_1}")
  set(file "${folder}/${CMAKE_MATCH_2}.debug")
  message(STATUS "Installing: $ENV{DESTDIR}${file}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
  execute_process(COMMAND "${ORVAN_OBJCOPY}" --only-keep-debug --compress-debug-sections "${built}" "$ENV{DESTDIR}${file}"
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "cannot keep the debug information of ${built}: ${error}")
  endif()
  file(CHMOD "$ENV{DESTDIR}${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The default configuration in <etc>/orvan/, from docs/examples with the
# installation's folders put in for the placeholders: the registry store
# (registry.ini), the library's own settings (zelvan.ini), the main settings
# and their tables. It runs the bundled terminal simulator out of the box.
function(orvan_install_configuration)
  orvan_system_folders(etc var)
  if(IS_ABSOLUTE "${ORVAN_LIBDIR}")
    set(libdir "${ORVAN_LIBDIR}")
  else()
    set(libdir "${CMAKE_INSTALL_PREFIX}/${ORVAN_LIBDIR}")
  endif()
  set(ORVAN_INI_DIR "${etc}/orvan/")
  set(ORVAN_DATA_DIR "${var}/lib/orvan/")
  set(ORVAN_WORK_DIR "${var}/lib/orvan/work/")
  set(ORVAN_EXCHANGE_DIR "${var}/lib/orvan/exchange/")
  # Loaded by their SONAME files, which the run-time packages hold.
  set(ORVAN_DIALOGS_LIBRARY "${libdir}/libdialogs.so.${ORVAN_SOVERSION}")
  set(ORVAN_DORVIX_LIBRARY "${libdir}/libdorvix.so.${ORVAN_SOVERSION}")

  set(examples "${ORVAN_SOURCE_DIR}/docs/examples")
  # Staged in the build folder, one place for each destination.
  string(MD5 destination "$ENV{DESTDIR}${etc}")
  set(stage "${ORVAN_BINARY_DIR}/installed-configuration/${destination}")
  file(REMOVE_RECURSE "${stage}")
  foreach(name registry.ini zelvan.ini)
    configure_file("${examples}/${name}" "${stage}/${name}" @ONLY)
  endforeach()
  file(INSTALL "${stage}/zelvan.ini"
               "${examples}/zudorur.ini" "${examples}/ops.ini" "${examples}/rc_conv.ini" "${examples}/rc_res.ini"
       DESTINATION "${etc}/orvan"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The registry store names the libraries every program loads: its owner
  # writes it, the till's group reads it (the packages give it that group).
  file(INSTALL "${stage}/registry.ini" DESTINATION "${etc}/orvan"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
endfunction()

# The gateway's configuration for the terminal "default" in
# <etc>/orvan/gateway/, naming the installation's folders. Outside a system
# installation the journal's folder is made here too (systemd makes it for
# the system's service).
function(orvan_install_gateway_configuration)
  orvan_system_folders(etc var)
  set(ORVAN_ETC_DIR "${etc}")
  set(ORVAN_VAR_DIR "${var}")
  set(ORVAN_DOC_DIR "${CMAKE_INSTALL_PREFIX}/share/doc/orvan-gateway")
  string(MD5 destination "$ENV{DESTDIR}${etc}")
  set(stage "${ORVAN_BINARY_DIR}/installed-gateway/${destination}")
  configure_file("${ORVAN_SOURCE_DIR}/tools/gateway/systemd/default.conf.in" "${stage}/default.conf" @ONLY)
  file(INSTALL "${stage}/default.conf" DESTINATION "${etc}/orvan/gateway"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(NOT var STREQUAL "/var")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${var}/lib/orvan-gateway")
  endif()
endfunction()

# The folders the default configuration names, kept from other users: the
# data folder and the work and exchange folders below it, mode 2770 (the
# packages make them in their maintainer scripts, with a group of their own).
function(orvan_make_folders)
  orvan_system_folders(etc var)
  foreach(folder "${var}/lib/orvan" "${var}/lib/orvan/work" "${var}/lib/orvan/work/Logs" "${var}/lib/orvan/exchange")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
    file(CHMOD "$ENV{DESTDIR}${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                    GROUP_READ GROUP_WRITE GROUP_EXECUTE SETGID)
  endforeach()
endfunction()
