#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The plain text of the document formats read in-process: Word (.docx) and OpenDocument text
// (.odt) with one line per paragraph, and HTML with one line per block. Pure functions over the
// file's bytes; broken documents throw FileError naming `file`. The XML inside the archives is read
// without network access or entity expansion, and at most 64 MB of it is inflated.
namespace tovin::documents {

std::string wordText(std::string_view archive, const std::filesystem::path& file);
std::string openDocumentText(std::string_view archive, const std::filesystem::path& file);
// Text outside script, style and head; never throws.
std::string htmlText(std::string_view html);

}  // namespace tovin::documents
