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
  olbek_add_test_program(olbek_fleet_tests SOURCES ${OLBEK_FLEET_TESTS} LIBS olbek_fleet
                         PROGRAMS UD_OLBEK olbek TIMEOUT 300)
endif()
