# Debian packages made with CPack from the installation's components
# (cmake/OrvanInstall.cmake), one package a component, all listed in the
# table at the end of this file:
#
#   libzelvan2, libdorvix2, libdialogs2, libdialogs-fltk2
#                  one library each, named by its SONAME, with its shlibs and
#                  symbols files and the ldconfig trigger
#   orvan          the default configuration in /etc/orvan (conffiles), the
#                  documentation; its maintainer scripts make /var/lib/orvan
#                  and its folders for a group of the cash register's users
#   orvan-dev      headers, CMake package, pkg-config files, examples
#   orvan-tools    the programs around the libraries
#   orvan-termsim  the terminal simulator and its scenarios
#   orvan-gateway  the terminal gateway, its systemd unit and default
#                  configuration; its maintainer scripts make the access
#                  token (0640 root:orvan)
#   python3-orvan  the Python package orvan
#   orvan-dbg      the debug information of all of them
#
#   cpack -G DEB -B <folder>      (in the build folder)
#
# Every package carries its own /usr/share/doc/<package> with the
# machine-readable copyright file and the Debian changelog, its manual
# pages, and the lintian overrides it needs, each with its reason beside it.
# A new component joins with one orvan_package() row below, install rules
# of that COMPONENT (its documentation goes to ORVAN_DOCDIR_<component>),
# its maintainer scripts and overrides in cmake/debian/<component>/ when it
# has any, and its manual pages in the table of docs/man/CMakeLists.txt.
#
# The packages install below /usr with the configuration in /etc; a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr puts the libraries in the
# multiarch folder, any other in /usr/lib.

# The Maintainer field and the signature of the changelog. The default uses
# the project's own domain under the reserved top-level domain .example
# (RFC 2606), which the project's documentation uses throughout: a
# well-formed address lintian accepts that can never reach a stranger. A
# distributor sets their own.
set(ORVAN_MAINTAINER "Orvan maintainers <packages@orvan.example>" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\"")
set(ORVAN_PACKAGE_RELEASE 1)
set(ORVAN_PACKAGE_VERSION ${PROJECT_VERSION}-${ORVAN_PACKAGE_RELEASE})
set(orvan_same_version "(= ${ORVAN_PACKAGE_VERSION})")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvan")
set(CPACK_PACKAGE_CONTACT "${ORVAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE orvan)
# shlibs for the packages that hold a shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# CPack gives every package with a library in /usr/lib maintainer scripts
# that call ldconfig; the library packages carry the ldconfig trigger
# instead, and this script takes those calls out of the finished packages.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/DropLdconfigScripts.cmake)

find_program(ORVAN_GZIP gzip REQUIRED)
set(ORVAN_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)

# The Debian changelog of the packages, made from the project's version and
# dated by SOURCE_DATE_EPOCH when set (reproducible builds), and the
# copyright file; both are installed into every package's doc folder.
string(TIMESTAMP ORVAN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${ORVAN_PACKAGE_FILES}/changelog.Debian @ONLY)
execute_process(COMMAND ${ORVAN_GZIP} -9nf ${ORVAN_PACKAGE_FILES}/changelog.Debian RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot compress ${ORVAN_PACKAGE_FILES}/changelog.Debian")
endif()
string(TIMESTAMP ORVAN_COPYRIGHT_YEAR "%Y" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${ORVAN_PACKAGE_FILES}/copyright @ONLY)

set(CPACK_COMPONENTS_ALL)

# orvan_package(<component> <package> SECTION <section> [LIBRARY]
#               [ARCHITECTURE all] [DEPENDS <relation>...] [OVERRIDES <text>]
#               DESCRIPTION <summary line and text>)
# One Debian package made of one component: its control fields; the
# maintainer scripts, conffiles and symbols file found in
# cmake/debian/<component>/; its lintian overrides, each with its reason
# beside it: those of every package (cmake/debian/lintian-overrides), its
# own (cmake/debian/<component>/lintian-overrides) and OVERRIDES, which
# this build's choices call for; its doc folder ORVAN_DOCDIR_<component>
# with the copyright file and the changelog. LIBRARY marks the package of a
# shared library: shlibs, and the ldconfig trigger. ARCHITECTURE all marks
# a package without binaries.
function(orvan_package component package)
  cmake_parse_arguments(P "LIBRARY" "SECTION;ARCHITECTURE;DESCRIPTION;OVERRIDES" "DEPENDS" ${ARGN})
  string(TOUPPER ${component} C)
  set(own ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/${component})
  set(control)
  foreach(file conffiles preinst postinst prerm postrm symbols)
    if(EXISTS ${own}/${file})
      list(APPEND control ${own}/${file})
    endif()
  endforeach()
  if(P_LIBRARY)
    list(APPEND control ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/library/triggers)
  endif()
  list(JOIN P_DEPENDS ", " depends)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${P_SECTION} PARENT_SCOPE)
  if(P_ARCHITECTURE)
    set(CPACK_DEBIAN_${C}_PACKAGE_ARCHITECTURE ${P_ARCHITECTURE} PARENT_SCOPE)
  endif()
  set(CPACK_DEBIAN_${C}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA "${control}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${C}_DESCRIPTION "${P_DESCRIPTION}" PARENT_SCOPE)
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  set(ORVAN_DOCDIR_${component} ${docdir} PARENT_SCOPE)

  install(FILES ${ORVAN_PACKAGE_FILES}/copyright ${ORVAN_PACKAGE_FILES}/changelog.Debian.gz
          DESTINATION ${docdir} COMPONENT ${component})
  file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/lintian-overrides overrides)
  if(EXISTS ${own}/lintian-overrides)
    file(READ ${own}/lintian-overrides own_overrides)
    string(APPEND overrides ${own_overrides})
  endif()
  string(APPEND overrides "${P_OVERRIDES}")
  file(CONFIGURE OUTPUT ${ORVAN_PACKAGE_FILES}/lintian/${package} CONTENT "${overrides}" @ONLY)
  install(FILES ${ORVAN_PACKAGE_FILES}/lintian/${package} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          COMPONENT ${component})
endfunction()

set(soversion ${PROJECT_VERSION_MAJOR})
orvan_package(zelvan libzelvan${soversion} SECTION libs LIBRARY
  DESCRIPTION "payment-terminal integration: core library
libzelvan.so connects a cash-register program to an external payment
terminal (PIN pad) over a serial line or TCP and runs card operations on
it through the object its one export GetZelvan returns.")
orvan_package(dorvix libdorvix${soversion} SECTION libs LIBRARY
  # It loads the core library from its own folder at run time, so no
  # linker dependency names it.
  DEPENDS "libzelvan${soversion} ${orvan_same_version}"
  DESCRIPTION "payment-terminal integration: C compatibility library
libdorvix.so offers the handle-based C entry points and the legacy records
UserAuthInt and UserAuthIntFull over the core library libzelvan.so.")
orvan_package(dialogs libdialogs${soversion} SECTION libs LIBRARY
  DESCRIPTION "payment-terminal integration: text-terminal dialogs library
libdialogs.so shows the payment terminal's menus, questions and messages to
the cashier on a text terminal (ncurses); the core library loads it by the
path DialogsPath of the installation names.")
orvan_package(dialogs_fltk libdialogs-fltk${soversion} SECTION libs LIBRARY
  DESCRIPTION "payment-terminal integration: window dialogs library
libdialogs-fltk.so shows the payment terminal's menus, questions and
messages to the cashier as windows (FLTK); the core library loads it when
DialogsPath names it.")
orvan_package(runtime orvan SECTION misc
  DEPENDS "libzelvan${soversion} ${orvan_same_version}" "libdorvix${soversion} ${orvan_same_version}"
          "libdialogs${soversion} ${orvan_same_version}" passwd
  DESCRIPTION "payment-terminal integration: configuration and documentation
The default configuration in /etc/orvan, which runs against the simulated
terminal of orvan-termsim, the folders of the payment data below
/var/lib/orvan for a group of the cash register's users, and the
documentation of the libraries and their settings.")
if(NOT CMAKE_INSTALL_LIBDIR MATCHES "/")
  set(dev_overrides "# Configured for an installation prefix other than /usr, this build puts the
# libraries and their pkg-config files into /usr/lib. Configured with
# -DCMAKE_INSTALL_PREFIX=/usr, as a packager's build is, it puts them into the
# multiarch folder.
pkg-config-unavailable-for-cross-compilation *
")
endif()
orvan_package(dev orvan-dev SECTION libdevel
  DEPENDS "orvan ${orvan_same_version}"
  OVERRIDES "${dev_overrides}"
  DESCRIPTION "payment-terminal integration libraries: development files
The public headers orvan/Zelvan.h (C++) and orvan/Dorvix.h (C), the CMake
package orvan (find_package(orvan)), the pkg-config files orvan,
orvan-zelvan and orvan-dorvix, and two example cash registers.")
orvan_package(tools orvan-tools SECTION misc
  DEPENDS "orvan ${orvan_same_version}"
  DESCRIPTION "payment-terminal integration: console tools
termprobe runs operations from the command line, dorvixrun runs one
operation for a cash register that exchanges files, zelvancon is the
console client for Linux cash registers. Nothing here needs a screen.")
orvan_package(tools_gui orvan-tools-gui SECTION misc
  DEPENDS "orvan ${orvan_same_version}" "libdialogs-fltk${soversion} ${orvan_same_version}"
  DESCRIPTION "payment-terminal integration: window tools
veltasetup records the installation's folders and runs the terminal's
administrative menu in windows; portanchor keeps the COM numbers of USB
terminals fixed (service, window and command line).")
orvan_package(termsim orvan-termsim SECTION misc
  DESCRIPTION "simulated payment terminal
termsim plays the payment terminal's side of the terminal link over TCP or
a pseudo-terminal from scenario files, for tests, demos and integrators
without a PIN pad.")
orvan_package(gateway orvan-gateway SECTION net
  DEPENDS "orvan ${orvan_same_version}" passwd
  DESCRIPTION "payment-terminal gateway: HTTP/JSON for web and other tills
orvan-gateway serves one payment terminal to tills written in any language:
operations over HTTP/JSON with idempotency keys, the operator dialogs as
Server-Sent Events, a SQLite journal that never runs a payment twice, a
web till page and Prometheus metrics. One systemd unit per terminal:
orvan-gateway@NAME with /etc/orvan/gateway/NAME.conf.")
orvan_package(debug orvan-dbg SECTION debug
  DEPENDS "orvan ${orvan_same_version}"
  DESCRIPTION "payment-terminal integration: debug information
The debug information of the libraries and programs of the orvan packages,
found by debuggers through the binaries' build ids.")

# python3-orvan: the Python package orvan (python/CMakeLists.txt) for
# Debian's interpreter, in /usr/lib/python3/dist-packages.
orvan_package(python python3-orvan SECTION python ARCHITECTURE all
  DEPENDS "orvan ${orvan_same_version}" python3
  DESCRIPTION "payment-terminal integration: Python package
orvan runs card operations from Python through libdorvix.so (ctypes, no
compiled extension), with the cashier's dialogs as Python callables, and
speaks to the terminal gateway over HTTP (orvan.gateway).")

include(CPack)
