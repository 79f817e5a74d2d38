#pragma once

#include <set>
#include <string>
#include <string_view>

// Cutting a text into the normalised words that the app-tool index and skill matching compare.
// Stateless; the stop words are a constant table. Safe to call from any thread.
namespace tovin::AppToolIndex {

// The set of `text`'s words: a blank goes before every upper-case letter but the text's first
// (TextEdit gives "text" and "edit"; a word in capitals falls apart into single letters), the
// text is lower-cased and cut at everything that is not a letter or a number, and pieces shorter
// than three characters and the stop words ("the", "and", "with"…) are dropped; the rest are
// stemmed.
std::set<std::string> words(std::string_view text);

// A lower-case word without its plural ending: "entries" → "entry", "pages" → "page"; "ties",
// "class" and "bus" stay as they are.
std::string stem(std::string_view word);

// True for the words that never count, as written (before stemming).
bool isStopWord(std::string_view word);

}  // namespace tovin::AppToolIndex
