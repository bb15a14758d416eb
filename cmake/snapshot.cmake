# The fleet snapshot for the companion command's tools: every system under a
# root read through the program's read-only view, and its units' rows.
find_package(Threads REQUIRED)
file(GLOB OLBEK_SNAPSHOT_SOURCES CONFIGURE_DEPENDS src/snapshot/*.cpp)
add_library(olbek_snapshot STATIC ${OLBEK_SNAPSHOT_SOURCES})
target_include_directories(olbek_snapshot PUBLIC src)
target_link_libraries(olbek_snapshot PUBLIC olbek_view PRIVATE Threads::Threads)

if(OLBEK_TESTS)
  file(GLOB OLBEK_SNAPSHOT_TESTS CONFIGURE_DEPENDS tests/snapshot/*_test.cpp)
  if(OLBEK_SNAPSHOT_TESTS)
    olbek_add_test_program(olbek_snapshot_tests SOURCES ${OLBEK_SNAPSHOT_TESTS}
                           LIBS olbek_snapshot PROGRAMS UD_OLBEK TIMEOUT 300)
  endif()
endif()
