# Fleets for the companion command `olbek`: splitting a fleet table into
# systems and running them through GNU parallel, and the tests of both.
find_package(Threads REQUIRED)
file(GLOB OLBEK_FLEET_SOURCES CONFIGURE_DEPENDS src/fleet/*.cpp)
add_library(olbek_fleet STATIC ${OLBEK_FLEET_SOURCES})
target_include_directories(olbek_fleet PUBLIC src)
target_link_libraries(olbek_fleet PUBLIC olbek_rootwrite olbek_report PRIVATE Threads::Threads)
target_link_libraries(olbek PRIVATE olbek_fleet)

if(OLBEK_TESTS)
  file(GLOB OLBEK_FLEET_TESTS CONFIGURE_DEPENDS tests/fleet/*_test.cpp)
  add_executable(olbek_fleet_tests ${OLBEK_FLEET_TESTS})
  target_link_libraries(olbek_fleet_tests PRIVATE olbek_fleet GTest::gtest_main)
  target_include_directories(olbek_fleet_tests PRIVATE tests)
  target_compile_definitions(olbek_fleet_tests PRIVATE
    OLBEK_PROGRAM="$<TARGET_FILE:UD_OLBEK>"
    OLBEK_TOOL="$<TARGET_FILE:olbek>")
  add_dependencies(olbek_fleet_tests UD_OLBEK olbek)
  gtest_discover_tests(olbek_fleet_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
