# cmake -DOUTPUT=<file.cpp> -DINPUTS=<a|b|...> -DFUNCTION=<name> -P EmbedTexts.cmake
# Writes a C++ file whose function `tovin::<FUNCTION>()` gives the texts of the input files, in the
# order given, as string views over constants compiled into the program.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(delimiter "tovin_text")
set(body "")
set(count 0)
foreach(input IN LISTS inputs)
  file(READ "${input}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw-string delimiter )${delimiter}\"")
  endif()
  string(APPEND body "    std::string_view(R\"${delimiter}(${text})${delimiter}\"),\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the files named in the build; do not edit.\n"
  "#include <array>\n#include <span>\n#include <string_view>\n\n"
  "namespace tovin {\n\n"
  "std::span<const std::string_view> ${FUNCTION}() {\n"
  "    static constexpr std::array<std::string_view, ${count}> texts{\n"
  "${body}"
  "    };\n"
  "    return texts;\n"
  "}\n\n"
  "}  // namespace tovin\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
