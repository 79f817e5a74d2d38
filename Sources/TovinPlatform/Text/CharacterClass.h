#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode character classes for the rules that cut text into words. Work is per code point;
// ill-formed UTF-8 is neither a letter nor a number. Safe to call from any thread.
namespace tovin::text {

// A letter (general category L*) or a number (N*: digits, letter numbers, other numbers).
bool isLetterOrNumber(char32_t c);
// A letter (L*) alone; a number (N*) alone.
bool isLetter(char32_t c);
bool isNumber(char32_t c);
// Punctuation (P*) or a symbol (S*): what Markdown's emphasis rules count as punctuation.
bool isPunctuationOrSymbol(char32_t c);
// A combining mark (M*): it belongs to the letter before it.
bool isMark(char32_t c);
// An upper-case letter (Lu).
bool isUppercase(char32_t c);

// The runs of letters and numbers (with their combining marks) in `text`, in order; everything
// else separates them, and no run is empty.
std::vector<std::string> lettersAndNumbersRuns(std::string_view text);

}  // namespace tovin::text
