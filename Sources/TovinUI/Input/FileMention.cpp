#include "TovinUI/Input/FileMention.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_set>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Folding.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::FileMention {
namespace {

// Package and build folders, and every path with a component that begins with a dot.
constexpr std::array<std::string_view, 4> excludedParts{"/node_modules/", "/.", "/.build/",
                                                        "/Pods/"};

bool mentionExcluded(std::string_view path) {
    return std::any_of(excludedParts.begin(), excludedParts.end(),
                       [&](std::string_view part) { return path.find(part) != path.npos; });
}

char32_t firstScalar(std::string_view character) {
    return character.empty() ? 0 : text::decodeUtf8(character, 0).codePoint;
}

std::string composedLower(std::string_view text) {
    return text::folded(text::lowercased(text), {});
}

// `prefix` begins `text` as whole characters: a term never matches half of a letter with its
// marks.
bool beginsWithWhole(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    if (prefix.size() == text.size() || prefix.empty()) {
        return true;
    }
    const std::vector<std::size_t> bounds = text::characterBoundaries(text);
    return std::binary_search(bounds.begin(), bounds.end(), prefix.size());
}

int scoreComposed(std::string_view path, std::string_view loweredTerm) {
    if (loweredTerm.empty()) {
        return 0;
    }
    std::string_view last = path;
    if (last.size() > 1 && last.back() == '/') {
        last.remove_suffix(1);
    }
    if (const auto slash = last.rfind('/'); slash != last.npos) {
        last.remove_prefix(slash + 1);
    }
    const std::string name = composedLower(last);
    const std::string_view stem = std::string_view(name).substr(0, name.rfind('.'));
    if (stem == loweredTerm || name == loweredTerm) {
        return 0;
    }
    if (beginsWithWhole(name, loweredTerm)) {
        return 1;
    }
    for (const std::string& word : text::lettersAndNumbersRuns(name)) {
        if (beginsWithWhole(word, loweredTerm)) {
            return 2;
        }
    }
    return 3;
}

}  // namespace

std::optional<std::string> term(std::string_view text) {
    const std::vector<std::size_t> bounds = text::characterBoundaries(text);
    const std::size_t count = bounds.size() - 1;
    const auto character = [&](std::size_t i) {
        return text.substr(bounds[i], bounds[i + 1] - bounds[i]);
    };
    std::size_t at = count;
    for (std::size_t i = count; i > 0; --i) {
        if (character(i - 1) == "@") {
            at = i - 1;
            break;
        }
    }
    if (at == count) {
        return std::nullopt;
    }
    if (at > 0 && !text::isWhitespaceOrNewline(firstScalar(character(at - 1)))) {
        return std::nullopt;
    }
    for (std::size_t i = at + 1; i < count; ++i) {
        if (text::isLineBreak(firstScalar(character(i)))) {
            return std::nullopt;
        }
    }
    if (count > at + 1 && character(count - 1) == " ") {
        return std::nullopt;
    }
    return std::string(text.substr(bounds[at + 1]));
}

int score(std::string_view path, std::string_view term) {
    return scoreComposed(path, composedLower(term));
}

std::vector<Url> rank(const std::vector<Candidate>& candidates, std::string_view term) {
    const std::string lowered = composedLower(term);
    struct Ranked {
        const Candidate* candidate;
        int score;
    };
    std::vector<Ranked> kept;
    kept.reserve(candidates.size());
    std::unordered_set<std::string_view> seen;
    for (const Candidate& candidate : candidates) {
        if (mentionExcluded(candidate.path) || !seen.insert(candidate.path).second) {
            continue;
        }
        kept.push_back({&candidate, scoreComposed(candidate.path, lowered)});
    }
    // Lower score first, then the newer date, then the input order: a total order, so the first
    // `limit` of a partial sort are those of a stable sort.
    const auto before = [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        if (a.candidate->date != b.candidate->date) {
            return a.candidate->date > b.candidate->date;
        }
        return a.candidate < b.candidate;
    };
    const std::size_t shown = std::min(limit, kept.size());
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(shown), kept.end(),
                      before);
    std::vector<Url> urls;
    urls.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        urls.push_back(Url::fromFilePath(kept[i].candidate->path));
    }
    return urls;
}

}  // namespace tovin::FileMention
