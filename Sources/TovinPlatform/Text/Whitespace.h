#pragma once

#include <string>
#include <string_view>

// White space as Unicode defines it (the White_Space property), split in two: line breaks
// (U+000A–U+000D, U+0085, U+2028, U+2029) and the rest, "spaces of any width and tabs" (tab,
// space, no-break space, the ideographic space U+3000 and the other space separators). Zero-width
// characters such as U+200B and U+FEFF are not white space. Work is per code point; ill-formed
// UTF-8 is never white space. Safe to call from any thread.
namespace tovin::text {

bool isLineBreak(char32_t c);
bool isWhitespace(char32_t c);           // spaces and tabs, not line breaks
bool isWhitespaceOrNewline(char32_t c);  // all of Unicode White_Space

// `text` without spaces and tabs at either end; line breaks stay.
std::string trimWhitespace(std::string_view text);

// `text` without white space of any kind, line breaks included, at either end.
std::string trimWhitespaceAndNewlines(std::string_view text);

// The same, in place: what stays is not copied.
void trimWhitespaceAndNewlinesInPlace(std::string& text);

// The same, as the part of `text` it is: nothing is copied.
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);

}  // namespace tovin::text
