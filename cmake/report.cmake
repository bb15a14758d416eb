# olbek report: the library that reads a run and writes the operator's page,
# the files it embeds (uPlot and the page's own script and stylesheet), and
# its tests.
set(OLBEK_REPORT_ASSETS
  kUplotJs=${CMAKE_SOURCE_DIR}/third_party/uplot/uPlot.iife.min.js
  kUplotCss=${CMAKE_SOURCE_DIR}/third_party/uplot/uPlot.min.css
  kPageJs=${CMAKE_SOURCE_DIR}/src/report/page.js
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
target_link_libraries(olbek_report PUBLIC olbek_program PRIVATE Threads::Threads)
target_link_libraries(olbek PRIVATE olbek_report)

if(OLBEK_TESTS)
  file(GLOB OLBEK_REPORT_UNIT_TESTS CONFIGURE_DEPENDS tests/report/*_unit_test.cpp)
  add_executable(olbek_report_tests ${OLBEK_REPORT_UNIT_TESTS})
  target_link_libraries(olbek_report_tests PRIVATE olbek_report GTest::gtest_main)
  target_include_directories(olbek_report_tests PRIVATE tests)
  gtest_discover_tests(olbek_report_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

  # The end-to-end and browser tests run the built programs on a copy of the demo.
  find_package(Python3 COMPONENTS Interpreter)
  file(GLOB OLBEK_REPORT_E2E_TESTS CONFIGURE_DEPENDS tests/report/*_e2e_test.cpp)
  add_executable(olbek_report_e2e_tests ${OLBEK_REPORT_E2E_TESTS})
  target_link_libraries(olbek_report_e2e_tests PRIVATE GTest::gtest_main)
  target_include_directories(olbek_report_e2e_tests PRIVATE tests)
  target_compile_definitions(olbek_report_e2e_tests PRIVATE
    OLBEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OLBEK_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    OLBEK_PROGRAM="$<TARGET_FILE:UD_OLBEK>"
    OLBEK_TOOL="$<TARGET_FILE:olbek>"
    OLBEK_PYTHON="${Python3_EXECUTABLE}")
  add_dependencies(olbek_report_e2e_tests UD_OLBEK olbek)
  gtest_discover_tests(olbek_report_e2e_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endif()
