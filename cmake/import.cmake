# Tables in for the companion command `olbek`: the cells of every table it
# reads (olbek_table), `olbek import` of a CSV or TSV export into input data
# sets (olbek_import), and their tests.
add_library(olbek_table STATIC src/table/cells.cpp)
target_include_directories(olbek_table PUBLIC src)
target_link_libraries(olbek PRIVATE olbek_table)

# ISO-8601 date-times are parsed with Howard Hinnant's date library (header
# only), since this compiler's standard library has no chrono parsing.
find_package(date REQUIRED CONFIG)
file(GLOB OLBEK_IMPORT_SOURCES CONFIGURE_DEPENDS src/import/*.cpp)
add_library(olbek_import STATIC ${OLBEK_IMPORT_SOURCES})
target_link_libraries(olbek_import PUBLIC olbek_table olbek_rootwrite PRIVATE date::date)
target_link_libraries(olbek PRIVATE olbek_import)
# GCC 12 sees a false maybe-uninitialized in the library's parsing templates.
set_source_files_properties(src/import/times.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)

if(OLBEK_TESTS)
  olbek_add_test_program(olbek_import_tests SOURCES tests/import/import_unit_test.cpp
                         LIBS olbek_import)
  olbek_add_test_program(olbek_import_e2e_tests SOURCES tests/import/import_e2e_test.cpp
                         PROGRAMS UD_OLBEK olbek)
endif()
