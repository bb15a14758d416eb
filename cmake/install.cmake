# Installation and the Debian package: `cmake --install` puts the two
# programs, their manual pages, the examples, the README, the copyright file
# and the changelog in the usual GNU places under the prefix; `cpack -G DEB`
# packs the same tree with stripped programs, its dependencies found by
# dpkg-shlibdeps (Debian's dpkg-dev). tests/package runs lintian on it.
# Debian keeps a package's documents under /usr/share/doc/<package>.
set(CMAKE_INSTALL_DOCDIR share/doc/ud-olbek CACHE PATH "documentation root (DOCDIR)")
include(GNUInstallDirs)

# The package's Debian revision: the changelog's top entry must name
# VERSION-REVISION, so that a new version cannot be packed without its entry.
set(OLBEK_DEB_REVISION 1)
file(STRINGS packaging/changelog OLBEK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT OLBEK_CHANGELOG_TOP MATCHES "^ud-olbek \\(${PROJECT_VERSION}-${OLBEK_DEB_REVISION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${OLBEK_CHANGELOG_TOP}', "
                      "not an entry for ${PROJECT_VERSION}-${OLBEK_DEB_REVISION}")
endif()

# Manual pages and the changelog are installed gzipped; -n keeps the name and
# time stamp out of the header, so that every build gives the same bytes.
set(OLBEK_GZIPPED)
foreach(src docs/man/UD_OLBEK.1 docs/man/olbek.1 packaging/changelog)
  get_filename_component(name ${src} NAME)
  set(gz ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1.tmp\" && mv \"$1.tmp\" \"$1\"" ${CMAKE_SOURCE_DIR}/${src} ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/${src}
    VERBATIM)
  list(APPEND OLBEK_GZIPPED ${gz})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/gz)
add_custom_target(olbek_gzipped ALL DEPENDS ${OLBEK_GZIPPED})

install(TARGETS UD_OLBEK olbek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/gz/UD_OLBEK.1.gz ${CMAKE_BINARY_DIR}/gz/olbek.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/gz/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog.Debian.gz)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ud-olbek)
# The demo root keeps its empty DATA directories through their .keep files.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN __pycache__ EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
# Debian package names are lower case without underscores.
set(CPACK_PACKAGE_NAME ud-olbek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${OLBEK_DEB_REVISION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "UD_OLBEK developers <ud-olbek@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "remaining useful life of monitored units from one feature each")
# The long description, one list element per line: CPack indents each by
# one blank, as the control file wants.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "UD_OLBEK is a batch console program that estimates the remaining useful"
  "life, prognostic horizon and state of health of up to 24 monitored units"
  "per run, from one feature per unit. Each unit's state is kept in"
  "plain-text checkpoints, so that later runs continue where the last one"
  "stopped, and every commit of them is atomic."
  "."
  "The companion command olbek lays out roots, turns multi-sensor tables"
  "into health indicators, tunes the engine's parameters, runs fleets of"
  "systems through GNU parallel and writes HTML reports of runs.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The examples are Python scripts; olbek fleet run drives GNU parallel.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, parallel")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(OLBEK_TESTS)
  # olbek init on a scratch root, then UD_OLBEK on the layout it made; olbek's
  # command line: exit status, messages, --version and --help at every level.
  file(GLOB OLBEK_PACKAGE_TESTS CONFIGURE_DEPENDS tests/package/*_test.cpp)
  olbek_add_test_program(olbek_init_tests SOURCES ${OLBEK_PACKAGE_TESTS}
                         PROGRAMS UD_OLBEK olbek DEFINITIONS OLBEK_VERSION="${PROJECT_VERSION}")
endif()

# The package is the normal build's: the sanitizer build would pack (and
# depend on) its instrumented programs.
if(OLBEK_TESTS AND NOT OLBEK_SANITIZE)
  add_test(NAME Package.BuildsUnpacksAndRuns
           COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
endif()
