# Run by CPack after the packages are made (CPACK_POST_BUILD_SCRIPTS): CPack
# gives every package with a shared library in /usr/lib a postinst and a
# postrm that call ldconfig, which Debian replaced by the ldconfig trigger
# the library packages carry. Those two scripts are taken out and the
# package is put together again; every other file stays as it was.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${DPKG_DEB} --info "${deb}" postinst OUTPUT_VARIABLE postinst ERROR_QUIET)
  if(NOT postinst MATCHES "\n[ \t]*ldconfig\n")
    continue()
  endif()
  get_filename_component(name "${deb}" NAME_WE)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-scripts/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${deb}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${deb}")
  endif()
  foreach(script postinst postrm)
    file(READ "${tree}/DEBIAN/${script}" text)
    if(NOT text MATCHES "\n[ \t]*ldconfig\n")
      message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${deb}"
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "cannot rebuild ${deb}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
