#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pieces of canonical caseless matching (the Unicode Standard's NFD(fold(NFD(x)))), for
// searches that read a text one character at a time: a precomposed "Ü", "ü" and "u" followed by a
// combining diaeresis all give the same characters, whatever form the text came in. Characters
// that are invisible by default (soft hyphen, zero-width space and joiners, word joiner, byte
// order mark, variation selectors and the like) give nothing. Ill-formed UTF-8 is read as U+FFFD.
// Safe to call from any thread.
namespace tovin::text {

// Whether `c` is a default-ignorable code point: shown as nothing unless a font says otherwise.
bool isDefaultIgnorable(char32_t c);

// What `c` stands for in a caseless match: decomposed, case-folded and decomposed again, with
// default-ignorable characters dropped. Zero to a few characters.
std::u32string caselessCharacters(char32_t c);
// The same for a whole text (marks in canonical order).
std::u32string caselessCharacters(std::string_view text);

// Every character that a text canonically equivalent to `text` may begin with: for "ǖ…", the
// precomposed letter, "ü" (followed by a combining macron) and "u" (followed by both marks).
std::vector<char32_t> canonicalFirstCharacters(std::string_view text);

// `text` in normalization form C (composed) and D (decomposed).
std::string composed(std::string_view text);
std::string decomposed(std::string_view text);

}  // namespace tovin::text
