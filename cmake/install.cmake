# Installation and the Debian package: `cmake --install` puts the two
# programs, their manual pages, the examples and the README in the usual GNU
# places under the prefix; `cpack -G DEB` packs the same tree, its
# dependencies found by dpkg-shlibdeps (Debian's dpkg-dev).
# Debian keeps a package's documents under /usr/share/doc/<package>.
set(CMAKE_INSTALL_DOCDIR share/doc/ud-olbek CACHE PATH "documentation root (DOCDIR)")
include(GNUInstallDirs)

install(TARGETS UD_OLBEK olbek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/UD_OLBEK.1 docs/man/olbek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The demo root keeps its empty DATA directories through their .keep files.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN __pycache__ EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# Debian package names are lower case without underscores.
set(CPACK_PACKAGE_NAME ud-olbek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "UD_OLBEK developers <ud-olbek@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "remaining useful life of monitored units from one feature each")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "UD_OLBEK is a batch console program that estimates the remaining useful\n\
 life, prognostic horizon and state of health of up to 24 monitored units per\n\
 run from one feature per unit, keeping each unit's state in plain-text\n\
 checkpoints so that later runs continue where the last one stopped. The\n\
 companion command olbek prepares roots and reports on runs.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The examples are Python scripts; olbek fleet run drives GNU parallel.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, parallel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(OLBEK_TESTS)
  # olbek init on a scratch root, then UD_OLBEK on the layout it made.
  olbek_add_test_program(olbek_init_tests SOURCES tests/package/init_test.cpp
                         PROGRAMS UD_OLBEK olbek)
endif()

# The package is the normal build's: the sanitizer build would pack (and
# depend on) its instrumented programs.
if(OLBEK_TESTS AND NOT OLBEK_SANITIZE)
  add_test(NAME Package.BuildsUnpacksAndRuns
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
endif()
