#pragma once

#include <string>
#include <string_view>
#include <vector>

// Case mapping and case-insensitive comparison for any language, independent of the person's
// locale (ICU's root locale): "I" lowers to "i" even on a Turkish system, and "ß" upper-cases to
// "SS". Ill-formed UTF-8 bytes pass through unchanged. Safe to call from any thread.
namespace tovin::text {

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Full Unicode case folding (default mappings): "Straße" and "STRASSE" both fold to "strasse".
// Meant for comparing and searching, not for showing.
std::string caseFolded(std::string_view text);

// The full case folding of one character: "ß" gives "ss", "K" and the Kelvin sign give "k"; one
// to three characters.
std::u32string caseFoldedCharacter(char32_t character);
// Every character that folds as `character` does, itself included: the ways it may be written in
// either case ("k" gives "k", "K" and the Kelvin sign).
std::vector<char32_t> caseVariants(char32_t character);

// Caseless comparisons. Both sides are folded and brought to the same canonical form first, so a
// precomposed "é" equals "e" followed by a combining acute accent, as in Foundation's
// case-insensitive comparisons. An empty needle or prefix is found in any text.
bool caseInsensitiveEquals(std::string_view a, std::string_view b);
bool containsCaseInsensitive(std::string_view text, std::string_view needle);
bool hasPrefixCaseInsensitive(std::string_view text, std::string_view prefix);
bool hasSuffixCaseInsensitive(std::string_view text, std::string_view suffix);

}  // namespace tovin::text
