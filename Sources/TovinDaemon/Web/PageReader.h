#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// Which part of a fetched page a model gets: the page cut into passages, scored against the
// words the model looks for (Okapi BM25), and the opening passage plus the best passages that
// fit a budget, in page order, with "[…]" wherever text was left out. Pure functions; any thread.
// Lengths are in user-perceived characters.
namespace PageReader {

inline constexpr std::size_t passageLength = 1200;

struct Excerpt {
    std::string text;
    std::size_t shown = 0;  // passages included
    std::size_t total = 0;  // passages the page has

    bool operator==(const Excerpt&) const = default;
};

// Whole lines joined up to 1200 characters; a longer line is cut at exact 1200-character marks.
std::vector<std::string> passages(std::string_view text);
// Folded runs of letters and numbers, short words and stop words dropped, a plural "s" removed.
std::vector<std::string> words(std::string_view text);
// One score per passage (0 or more) for the words of `query`.
std::vector<double> bm25(const std::vector<std::string>& passages, std::string_view query);
// The part of the page to show within `budget` characters (plus up to 200 for line breaks and
// gap markers).
Excerpt excerpt(std::string_view text, std::string_view lookingFor, std::size_t budget);

}  // namespace PageReader
}  // namespace tovin
