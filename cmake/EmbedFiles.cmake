# cmake -DOUTPUT=<file.cpp> -DBASE=<folder> -DINPUTS=<a|b|...> -DFUNCTION=<name> -P EmbedFiles.cmake
# Writes a C++ file whose function `tovin::<FUNCTION>()` gives each input file as a pair of its
# path relative to BASE ("mail/inbox.html") and its bytes, compiled into the program; any bytes.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(arrays "")
set(entries "")
set(count 0)
foreach(input IN LISTS inputs)
  file(RELATIVE_PATH relative "${BASE}" "${input}")
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  if(size EQUAL 0)
    set(bytes "0")
    set(size_for_array 1)
  else()
    set(size_for_array ${size})
  endif()
  string(APPEND arrays "constexpr char file${count}[${size_for_array}] = {${bytes}};\n")
  string(APPEND entries "        std::pair<std::string_view, std::string_view>{\"${relative}\", std::string_view(file${count}, ${size})},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the files named in the build; do not edit.\n"
  "#include <array>\n#include <span>\n#include <string_view>\n#include <utility>\n\n"
  "namespace tovin {\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "std::span<const std::pair<std::string_view, std::string_view>> ${FUNCTION}() {\n"
  "    static constexpr std::array<std::pair<std::string_view, std::string_view>, ${count}> files{\n"
  "${entries}"
  "    };\n"
  "    return files;\n"
  "}\n\n"
  "}  // namespace tovin\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
