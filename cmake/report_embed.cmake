# Writes a C++ source that holds files as byte arrays, each as a
# std::string_view in olbek::report::assets. Run as a script:
#   cmake -DOUT=file.cpp -DASSETS="kName=path|kOther=path" -P report_embed.cmake
set(text "// Generated from the files named below by cmake/report_embed.cmake; do not edit.\n")
string(APPEND text "#include \"report/assets.h\"\n\nnamespace olbek::report::assets {\n\nnamespace {\n")
set(views "")
string(REPLACE "|" ";" assets "${ASSETS}")
foreach(asset ${assets})
  string(REPLACE "=" ";" parts "${asset}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "// ${path}\nconstexpr unsigned char ${name}Data[] = {\n${bytes}0x00};\n")
  string(APPEND views
    "const std::string_view ${name}(reinterpret_cast<const char*>(${name}Data), ${size});\n")
endforeach()
string(APPEND text "\n}  // namespace\n\n${views}\n}  // namespace olbek::report::assets\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
