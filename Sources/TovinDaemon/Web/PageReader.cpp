#include "TovinDaemon/Web/PageReader.h"

#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Folding.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tovin::PageReader {

namespace {

constexpr std::array<std::string_view, 38> kReaderStopWords{
    "the",  "and",  "for", "with", "from", "that",  "this", "what",  "which", "are",
    "was",  "how",  "you", "your", "can",  "about", "into", "find",  "show",  "tell",
    "give", "best", "di",  "il",   "la",   "le",    "del",  "della", "per",   "con",
    "che",  "una",  "des", "les",  "est",  "por",   "los",  "las"};

const std::string kReaderGap = "[\u2026]";

std::size_t readerLength(std::string_view text) {
    return text::isAscii(text) ? text.size() : text::characterCount(text);
}

}  // namespace

std::vector<std::string> passages(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::size_t currentLength = 0;
    auto close = [&] {
        if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
            currentLength = 0;
        }
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view rest = text.substr(start, end - start);
        std::size_t restLength = readerLength(rest);
        if (restLength > passageLength) {
            const auto bounds = text::characterBoundaries(rest);
            std::size_t at = 0;
            while (restLength > passageLength) {
                close();
                out.emplace_back(rest.substr(bounds[at], bounds[at + passageLength] - bounds[at]));
                at += passageLength;
                restLength -= passageLength;
            }
            rest = rest.substr(bounds[at]);
        }
        if (!current.empty() && currentLength + restLength + 1 > passageLength)
            close();
        if (!current.empty()) {
            current.push_back('\n');
            current.append(rest);
            currentLength += restLength + 1;
        } else {
            current.assign(rest);
            currentLength = restLength;
        }
        start = end + 1;
    }
    if (!text::trimWhitespaceAndNewlines(current).empty())
        out.push_back(std::move(current));
    return out;
}

std::vector<std::string> words(std::string_view text) {
    const std::string folded =
        text::folded(text, {.caseInsensitive = true, .diacriticInsensitive = true});
    std::vector<std::string> out;
    for (auto& run : text::lettersAndNumbersRuns(folded)) {
        const std::size_t length = readerLength(run);
        if (length < 2)
            continue;
        if (std::find(kReaderStopWords.begin(), kReaderStopWords.end(), run) !=
            kReaderStopWords.end())
            continue;
        if (length > 3 && run.back() == 's' && !run.ends_with("ss"))
            run.pop_back();
        out.push_back(std::move(run));
    }
    return out;
}

std::vector<double> bm25(const std::vector<std::string>& passageTexts, std::string_view query) {
    std::vector<double> scores(passageTexts.size(), 0.0);
    const auto queryWords = words(query);
    const std::unordered_set<std::string> wanted(queryWords.begin(), queryWords.end());
    if (wanted.empty())
        return scores;
    std::vector<std::unordered_map<std::string, std::size_t>> counts(passageTexts.size());
    std::vector<std::size_t> lengths(passageTexts.size());
    std::size_t totalWords = 0;
    std::unordered_map<std::string, std::size_t> documentFrequency;
    for (std::size_t i = 0; i < passageTexts.size(); ++i) {
        const auto passageWords = words(passageTexts[i]);
        lengths[i] = passageWords.size();
        totalWords += passageWords.size();
        for (const auto& word : passageWords) {
            if (wanted.contains(word) && counts[i][word]++ == 0)
                ++documentFrequency[word];
        }
    }
    const double n = static_cast<double>(std::max<std::size_t>(passageTexts.size(), 1));
    const double averageLength = std::max(1.0, static_cast<double>(totalWords) / n);
    for (std::size_t i = 0; i < passageTexts.size(); ++i) {
        double score = 0;
        for (const auto& [word, tf] : counts[i]) {
            const double df = static_cast<double>(documentFrequency[word]);
            const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1.0);
            const double t = static_cast<double>(tf);
            score += idf * t * 2.2 /
                     (t + 1.2 * (0.25 + 0.75 * static_cast<double>(lengths[i]) / averageLength));
        }
        scores[i] = score;
    }
    return scores;
}

Excerpt excerpt(std::string_view text, std::string_view lookingFor, std::size_t budget) {
    const auto parts = passages(text);
    if (parts.size() < 2 || text::characterBoundary(text, budget) == text.size()) {
        return {text::prefix(text, budget), parts.size(), parts.size()};
    }
    const auto scores = bm25(parts, lookingFor);
    std::vector<std::size_t> lengths(parts.size());
    std::transform(parts.begin(), parts.end(), lengths.begin(),
                   [](const std::string& p) { return readerLength(p); });
    std::vector<bool> chosen(parts.size(), false);
    chosen[0] = true;
    std::size_t used = lengths[0];
    std::size_t count = 1;
    std::vector<std::size_t> order(parts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return scores[a] > scores[b]; });
    for (auto i : order) {
        if (i == 0 || scores[i] <= 0 || used + lengths[i] > budget)
            continue;
        chosen[i] = true;
        used += lengths[i];
        ++count;
    }
    if (count == 1) {
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (used + lengths[i] > budget)
                continue;
            chosen[i] = true;
            used += lengths[i];
            ++count;
        }
    }
    std::vector<std::string_view> pieces;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!chosen[i])
            continue;
        if (previous && *previous + 1 != i)
            pieces.push_back(kReaderGap);
        pieces.push_back(parts[i]);
        previous = i;
    }
    if (previous && *previous + 1 != parts.size())
        pieces.push_back(kReaderGap);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined.push_back('\n');
        joined.append(pieces[i]);
    }
    return {text::prefix(joined, budget + 200), count, parts.size()};
}

}  // namespace tovin::PageReader
