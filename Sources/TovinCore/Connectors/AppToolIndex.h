#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"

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

// How many ranked tools select() offers, and up to how many tools are all offered unranked.
inline constexpr std::size_t offered = 8;
inline constexpr std::size_t all = 12;

// The words with their related words added ("meeting" also counts "event" and "calendar"; one
// level only).
std::set<std::string> expand(const std::set<std::string>& words);

// The tools that match the request, best first: 4 when the connector's name shares a word, 3 for
// each word shared with the tool's name, 1 for each shared with its description; only tools that
// reach 40 % of the best score; equal scores in their given order.
std::vector<ConnectorTool> rank(const std::vector<ConnectorTool>& tools, std::string_view request);

// The tools to offer for a request, in their given order: all of them up to `all`, else the first
// `offered` of rank() plus every tool whose toolName() is in `found`.
std::vector<ConnectorTool> select(const std::vector<ConnectorTool>& tools, std::string_view request,
                                  const std::set<std::string>& found);

}  // namespace tovin::AppToolIndex
