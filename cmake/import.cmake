# Tables in for the companion command `olbek`: the cells of every table it
# reads (olbek_table), `olbek import` of a CSV or TSV export into input data
# sets (olbek_import), and their tests.
add_library(olbek_table STATIC src/table/cells.cpp)
target_include_directories(olbek_table PUBLIC src)
target_link_libraries(olbek PRIVATE olbek_table)
