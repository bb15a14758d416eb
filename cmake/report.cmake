# olbek report: the library that reads a run and writes the operator's page,
# the files it embeds (uPlot and the page's own script and stylesheet), and
# its tests.
set(OLBEK_REPORT_ASSETS
  kUplotJs=${CMAKE_SOURCE_DIR}/third_party/uplot/uPlot.iife.min.js
  kUplotCss=${CMAKE_SOURCE_DIR}/third_party/uplot/uPlot.min.css
  kPageJs=${CMAKE_SOURCE_DIR}/src/report/page.js
  kFleetJs=${CMAKE_SOURCE_DIR}/src/report/fleet.js
  kPageCss=${CMAKE_SOURCE_DIR}/src/report/page.css)
set(OLBEK_REPORT_ASSET_FILES ${OLBEK_REPORT_ASSETS})
list(TRANSFORM OLBEK_REPORT_ASSET_FILES REPLACE "^[^=]*=" "")
set(OLBEK_REPORT_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/report_assets.cpp)
list(JOIN OLBEK_REPORT_ASSETS "|" OLBEK_REPORT_ASSETS_ARG)
add_custom_command(
  OUTPUT ${OLBEK_REPORT_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${OLBEK_REPORT_ASSETS_CPP}
          "-DASSETS=${OLBEK_REPORT_ASSETS_ARG}" -P ${CMAKE_SOURCE_DIR}/cmake/report_embed.cmake
  DEPENDS ${OLBEK_REPORT_ASSET_FILES} ${CMAKE_SOURCE_DIR}/cmake/report_embed.cmake
  COMMENT "Embedding uPlot and the report page's script and stylesheet"
  VERBATIM)

find_package(Threads REQUIRED)
file(GLOB OLBEK_REPORT_SOURCES CONFIGURE_DEPENDS src/report/*.cpp)
add_library(olbek_report STATIC ${OLBEK_REPORT_SOURCES} ${OLBEK_REPORT_ASSETS_CPP})
target_link_libraries(olbek_report PUBLIC olbek_snapshot PRIVATE Threads::Threads)
target_link_libraries(olbek PRIVATE olbek_report)

if(OLBEK_TESTS)
  file(GLOB OLBEK_REPORT_UNIT_TESTS CONFIGURE_DEPENDS tests/report/*_unit_test.cpp)
  olbek_add_test_program(olbek_report_tests SOURCES ${OLBEK_REPORT_UNIT_TESTS}
                         LIBS olbek_report)

  # The end-to-end and browser tests run the built programs on a copy of the demo.
  find_package(Python3 COMPONENTS Interpreter)
  file(GLOB OLBEK_REPORT_E2E_TESTS CONFIGURE_DEPENDS tests/report/*_e2e_test.cpp)
  olbek_add_test_program(olbek_report_e2e_tests SOURCES ${OLBEK_REPORT_E2E_TESTS}
                         PROGRAMS UD_OLBEK olbek
                         DEFINITIONS OLBEK_PYTHON="${Python3_EXECUTABLE}")
endif()
