# Health indicators, root writing and parameter tuning for the companion
# command `olbek`, and their tests.
find_package(Eigen3 REQUIRED NO_MODULE)

add_library(olbek_rootwrite STATIC src/rootwrite/rootwrite.cpp)
target_link_libraries(olbek_rootwrite PUBLIC olbek_program)

file(GLOB OLBEK_HI_SOURCES CONFIGURE_DEPENDS src/hi/*.cpp)
add_library(olbek_hi STATIC ${OLBEK_HI_SOURCES})
target_include_directories(olbek_hi PUBLIC src)
target_link_libraries(olbek_hi PUBLIC olbek_platform olbek_table Eigen3::Eigen)

file(GLOB OLBEK_TUNE_SOURCES CONFIGURE_DEPENDS src/tune/*.cpp)
add_library(olbek_tune STATIC ${OLBEK_TUNE_SOURCES})
find_package(Threads REQUIRED)
target_link_libraries(olbek_tune PUBLIC olbek_rootwrite olbek_report olbek_program Threads::Threads)

target_link_libraries(olbek PRIVATE olbek_hi olbek_tune olbek_rootwrite)

if(OLBEK_TESTS)
  file(GLOB OLBEK_HI_TESTS CONFIGURE_DEPENDS tests/hi/*_test.cpp)
  olbek_add_test_program(olbek_hi_tests SOURCES ${OLBEK_HI_TESTS}
                         LIBS olbek_hi olbek_tune olbek_rootwrite olbek_snapshot
                         PROGRAMS UD_OLBEK olbek TIMEOUT 300)
endif()
