# The fleet's state published for other tools (olbek score, olbek metrics,
# olbek export, and the metrics of olbek fleet run --metrics), and its tests.
file(GLOB OLBEK_PUBLISH_SOURCES CONFIGURE_DEPENDS src/publish/*.cpp)
add_library(olbek_publish STATIC ${OLBEK_PUBLISH_SOURCES})
target_include_directories(olbek_publish PUBLIC src)
target_link_libraries(olbek_publish PUBLIC olbek_fleet olbek_report olbek_snapshot)
target_link_libraries(olbek PRIVATE olbek_publish)

if(OLBEK_TESTS)
  file(GLOB OLBEK_PUBLISH_UNIT_TESTS CONFIGURE_DEPENDS tests/publish/*_unit_test.cpp)
  olbek_add_test_program(olbek_publish_tests SOURCES ${OLBEK_PUBLISH_UNIT_TESTS}
                         LIBS olbek_publish)
  file(GLOB OLBEK_PUBLISH_E2E_TESTS CONFIGURE_DEPENDS tests/publish/*_e2e_test.cpp)
  find_package(Python3 COMPONENTS Interpreter)
  olbek_add_test_program(olbek_publish_e2e_tests SOURCES ${OLBEK_PUBLISH_E2E_TESTS}
                         PROGRAMS UD_OLBEK olbek
                         DEFINITIONS OLBEK_PYTHON="${Python3_EXECUTABLE}")
endif()
