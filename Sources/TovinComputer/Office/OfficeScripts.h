#pragma once

#include <string_view>

// The Python scripts the office converter runs when LibreOffice is missing. Each is run with
// `python3 -c` and takes its files as arguments.
namespace tovin::OfficeScripts {

// Arguments: the Markdown file, the .pptx to write. Needs python-pptx.
std::string_view presentation();

// Arguments: a JSON file of rows (arrays of cell texts), the .xlsx to write, and a JSON file of
// the [row, column] places (from 0) whose "=" texts may be live formulas; every other text
// beginning with "=" is stored as text. Needs openpyxl.
std::string_view workbook();

}  // namespace tovin::OfficeScripts
