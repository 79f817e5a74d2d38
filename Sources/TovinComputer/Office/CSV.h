#pragma once

#include <string>
#include <string_view>
#include <vector>

// Rows of field texts to delimited text and back. The writer takes any separator (a comma for
// .csv, a tab for .tsv); the reader understands commas only (it reads LibreOffice's CSV export).
// Pure functions, safe from any thread.
namespace tovin::CSV {

// A field holding the separator, a double quote, a line feed or a carriage return is quoted, its
// double quotes doubled; others are written unchanged. Rows are joined with line feeds, and one
// follows the last row.
std::string write(const std::vector<std::vector<std::string>>& rows, std::string_view separator);

// Walks the text by user-perceived characters ("\r\n" is one; a comma carrying a combining mark
// is no separator). Quotes may start anywhere in a field; a doubled quote inside quotes is one
// quote; a carriage return on its own is dropped; a final line end makes no extra row.
std::vector<std::vector<std::string>> read(std::string_view text);

}  // namespace tovin::CSV
