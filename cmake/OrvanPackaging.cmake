# Debian packages made with CPack from the installation's components
# (cmake/OrvanInstall.cmake):
#
#   orvan          runtime: the libraries, the default configuration in
#                  /etc/orvan (conffiles), the documentation; its maintainer
#                  scripts make /var/lib/orvan and its folders for a group of
#                  the cash register's users
#   orvan-dev      dev: headers, CMake package, pkg-config files, examples
#   orvan-tools    tools: the programs around the libraries and the window
#                  dialogs library
#   orvan-termsim  termsim: the terminal simulator and its scenarios
#   orvan-gateway  gateway: the terminal gateway, its systemd unit and
#                  default configuration; its maintainer scripts make the
#                  access token (0640 root:orvan)
#   orvan-dbg      debug: the debug information of all of them
#
#   cpack -G DEB -B <folder>      (in the build folder)
#
# The packages install below /usr with the configuration in /etc; a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr puts the libraries in the
# multiarch folder, any other in /usr/lib.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvan")
set(CPACK_PACKAGE_CONTACT "Orvan maintainers <orvan@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tools termsim gateway debug)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE orvan)
set(orvan_same_version "(= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME orvan)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "payment-terminal integration libraries
libzelvan.so connects a cash-register program to an external payment
terminal (PIN pad) over a serial line or TCP and runs card operations on
it; libdorvix.so offers the C entry points and the legacy records;
libdialogs.so shows the terminal's dialogs on a text terminal. The default
configuration in /etc/orvan runs against the simulated terminal of
orvan-termsim.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "passwd")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME orvan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "orvan ${orvan_same_version}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "payment-terminal integration libraries: development files
The public headers orvan/Zelvan.h (C++) and orvan/Dorvix.h (C), the CMake
package orvan (find_package(orvan)), the pkg-config files orvan,
orvan-zelvan and orvan-dorvix, and two example cash registers.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME orvan-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "orvan ${orvan_same_version}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "payment-terminal integration: tools
termprobe runs operations from the command line, dorvixrun runs one
operation for a cash register that exchanges files, zelvancon is the
console client for Linux cash registers, veltasetup records the
installation's folders, portanchor keeps the COM numbers of USB terminals
fixed; libdialogs-fltk.so shows the terminal's dialogs as windows.")

set(CPACK_DEBIAN_TERMSIM_PACKAGE_NAME orvan-termsim)
set(CPACK_COMPONENT_TERMSIM_DESCRIPTION "simulated payment terminal
termsim plays the payment terminal's side of the terminal link over TCP or
a pseudo-terminal from scenario files, for tests, demos and integrators
without a PIN pad.")

set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME orvan-gateway)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_DEPENDS "orvan ${orvan_same_version}, passwd")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/gateway/conffiles ${CMAKE_CURRENT_LIST_DIR}/debian/gateway/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/gateway/postrm)
set(CPACK_COMPONENT_GATEWAY_DESCRIPTION "payment-terminal gateway: HTTP/JSON for web and other tills
orvan-gateway serves one payment terminal to tills written in any language:
operations over HTTP/JSON with idempotency keys, the operator dialogs as
Server-Sent Events, a SQLite journal that never runs a payment twice, a
web till page and Prometheus metrics. One systemd unit per terminal:
orvan-gateway@NAME with /etc/orvan/gateway/NAME.conf.")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME orvan-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "orvan ${orvan_same_version}")
set(CPACK_COMPONENT_DEBUG_DESCRIPTION "payment-terminal integration: debug information
The debug information of the libraries and programs of the orvan packages,
found by debuggers through the binaries' build ids.")

include(CPack)
