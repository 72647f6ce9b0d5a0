# What `cmake --install` puts on a sysop's machine, and the Debian package that
# `cpack -G DEB` makes of it:
#
#   bin/keldrun                          the program
#   bin/keldrun-toss                     tosser, then KELDRUN, then packing
#   share/man/man1/keldrun.1.gz          the manual page
#   share/doc/keldrun/README.md
#   share/doc/keldrun/doc/               the sysop's guides the README links to
#   share/doc/keldrun/KELDRUN.USE        help text for linked nodes (HELPFILE)
#   share/doc/keldrun/example/           the example hub, ready to copy
#   share/doc/keldrun/systemd/           service and timer for keldrun-toss
#
# Nothing is started or enabled on installation: the units are examples that
# the sysop copies to /etc/systemd/system and fits to his mail system.
include(GNUInstallDirs)

# Installing and packaging take what the build made and never start a build
# of their own: the package test runs cpack while other tests use the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS keldrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS contrib/keldrun-toss DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian keeps manual pages compressed; -n leaves name and time out of the
# file, so that the same source gives the same package.
set(KELDRUN_MANPAGE ${PROJECT_BINARY_DIR}/keldrun.1.gz)
add_custom_command(
  OUTPUT ${KELDRUN_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/keldrun.1 ${PROJECT_BINARY_DIR}/keldrun.1
  COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/keldrun.1
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/keldrun.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(keldrun_manpage ALL DEPENDS ${KELDRUN_MANPAGE})
install(FILES ${KELDRUN_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md examples/KELDRUN.USE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides keep their place beside the README, so that its links hold; the
# tour of the code is for developers and stays in the source tree.
install(DIRECTORY doc/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc
        FILES_MATCHING PATTERN "*.md"
        PATTERN architecture.md EXCLUDE)
# The example hub without its runner (which runs the program of the build
# tree); the empty netmail folder stays, the placeholder that keeps it in git
# does not.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/example
        PATTERN run EXCLUDE
        PATTERN .gitkeep EXCLUDE)
install(FILES contrib/systemd/keldrun-toss.service contrib/systemd/keldrun-toss.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/systemd)

set(CPACK_PACKAGE_NAME keldrun)
set(CPACK_PACKAGE_VENDOR "KELDRUN developers")
set(CPACK_PACKAGE_CONTACT "KELDRUN developers <sysop@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "area manager for FidoNet systems with a Squish-style tosser")
set(CPACK_PACKAGE_DESCRIPTION "KELDRUN keeps the echo areas of a FidoNet hub and \
the nodes linked to them. Linked nodes change their links by netmail to its \
request robot; the sysop works with one console command per run. It reads and \
rewrites SQUISH.CFG and runs beside a tosser such as crashmail under a shared lock.")
# The version as the program shows it: 2.03.
if(PROJECT_VERSION_MINOR LESS 10)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR})
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program links are found by dpkg-shlibdeps (dpkg-dev);
# without it the package still names the C and C++ runtime it needs.
find_program(KELDRUN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KELDRUN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# keldrun-toss runs the tosser and KELDRUN under flock (util-linux, which
# every Debian system has); crashmail is the tosser it runs unless told
# otherwise.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "crashmail")

include(CPack)
