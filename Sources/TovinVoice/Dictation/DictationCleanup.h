#pragma once

#include <set>
#include <string>
#include <string_view>

namespace tovin {

// Tidies what speech recognition wrote by fixed rules, without a model: hesitation sounds go,
// a word said twice in a row is kept once, spacing and doubled punctuation are mended, punctuation
// at the very start goes, and the first character is capitalised.
namespace DictationCleanup {

// The hesitation sounds, lower-case, matched whole after the word is lower-cased and stripped of
// punctuation at both ends.
const std::set<std::string, std::less<>>& fillers();

// The tidied text; empty when nothing is left. Pure, never fails, any thread.
std::string tidy(std::string_view text);

}  // namespace DictationCleanup

}  // namespace tovin
