#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text of PDF documents, through poppler. Used wherever Tovin reads a PDF: fetched web pages,
// the person's files and the renderings of slides that LibreOffice makes.
//
// Pure functions over the document's bytes: no state, safe from any thread. Never throws for bad
// input; a document that does not open (broken, encrypted) gives nothing.
namespace tovin::pdf {

// The text of each page in order (a page without text gives ""), repaired to valid UTF-8; nothing
// when the document does not open or is locked.
std::optional<std::vector<std::string>> pageTexts(std::string_view bytes);

// The non-empty page texts joined with line feeds; "" when the document does not open.
std::string text(std::string_view bytes);

}  // namespace tovin::pdf
