#include "TovinCore/Connectors/AppToolIndex.h"

#include <algorithm>
#include <map>
#include <vector>

#include <array>
#include <string_view>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::AppToolIndex {
namespace {

constexpr std::array<std::string_view, 20> appToolStopWords{
    "the",    "and",  "you",   "your", "can", "for",  "with", "from", "that",  "this",
    "please", "what", "which", "all",  "are", "have", "into", "out",  "about", "how"};

std::string splitCamelCase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = text::decodeUtf8(text, offset);
        if (offset > 0 && decoded.valid && text::isUppercase(decoded.codePoint)) {
            out.push_back(' ');
        }
        out.append(text.substr(offset, decoded.length));
        offset += decoded.length;
    }
    return out;
}

}  // namespace

bool isStopWord(std::string_view word) {
    for (const auto stop : appToolStopWords) {
        if (stop == word) {
            return true;
        }
    }
    return false;
}

std::set<std::string> words(std::string_view text) {
    std::set<std::string> result;
    for (auto& piece : text::lettersAndNumbersRuns(text::lowercased(splitCamelCase(text)))) {
        if (text::characterCount(piece) < 3 || isStopWord(piece)) {
            continue;
        }
        result.insert(stem(piece));
    }
    return result;
}

std::string stem(std::string_view word) {
    const std::size_t length = text::characterCount(word);
    if (word.ends_with("ies")) {
        // A short word such as "ties" is left whole rather than cut to two letters.
        return length > 4 ? std::string(word.substr(0, word.size() - 3)) + "y" : std::string(word);
    }
    if (word.ends_with("s") && !word.ends_with("ss") && length > 3) {
        return std::string(word.substr(0, word.size() - 1));
    }
    return std::string(word);
}

namespace {

const std::map<std::string, std::vector<std::string>, std::less<>>& relatedWords() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
        {"table", {"database", "data", "source", "row"}},
        {"spreadsheet", {"database", "table", "sheet"}},
        {"doc", {"page", "document"}},
        {"document", {"page"}},
        {"note", {"page"}},
        {"email", {"mail", "message", "draft"}},
        {"mail", {"email", "message"}},
        {"meeting", {"event", "calendar"}},
        {"event", {"calendar", "meeting"}},
        {"appointment", {"event", "calendar"}},
        {"todo", {"task", "reminder"}},
        {"task", {"todo", "issue", "reminder"}},
        {"reminder", {"task", "todo"}},
        {"invoice", {"payment", "charge"}},
        {"payment", {"invoice", "charge"}},
        {"find", {"search", "query", "list"}},
        {"search", {"find", "query"}},
        {"read", {"get", "fetch", "retrieve", "list", "search", "query"}},
        {"show", {"get", "fetch", "list", "search"}},
        {"see", {"get", "fetch", "list", "search"}},
        {"open", {"fetch", "get", "search"}},
        {"write", {"create", "update", "add"}},
        {"add", {"create", "append"}},
        {"change", {"update", "edit"}},
    };
    return table;
}

std::size_t sharedWordCount(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t count = 0;
    for (const auto& word : b) {
        count += a.contains(word) ? 1 : 0;
    }
    return count;
}

}  // namespace

std::set<std::string> expand(const std::set<std::string>& words) {
    std::set<std::string> out = words;
    for (const auto& word : words) {
        if (const auto row = relatedWords().find(word); row != relatedWords().end()) {
            out.insert(row->second.begin(), row->second.end());
        }
    }
    return out;
}

std::vector<ConnectorTool> rank(const std::vector<ConnectorTool>& tools, std::string_view request) {
    const std::set<std::string> q = expand(words(request));
    if (q.empty()) {
        return {};
    }
    struct Scored {
        double score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    double best = 0;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto& tool = tools[i];
        double score = sharedWordCount(q, words(tool.connector)) > 0 ? 4.0 : 0.0;
        score += 3.0 * static_cast<double>(sharedWordCount(q, words(tool.name)));
        score += static_cast<double>(sharedWordCount(q, words(tool.description)));
        if (score > 0) {
            scored.push_back({score, i});
            best = std::max(best, score);
        }
    }
    const double threshold = 0.4 * best;
    std::erase_if(scored, [&](const Scored& s) { return s.score < threshold; });
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<ConnectorTool> out;
    out.reserve(scored.size());
    for (const auto& s : scored) {
        out.push_back(tools[s.position]);
    }
    return out;
}

std::vector<ConnectorTool> select(const std::vector<ConnectorTool>& tools, std::string_view request,
                                  const std::set<std::string>& found) {
    if (tools.size() <= all) {
        return tools;
    }
    std::set<std::string> chosen = found;
    const auto ranked = rank(tools, request);
    for (std::size_t i = 0; i < ranked.size() && i < offered; ++i) {
        chosen.insert(ranked[i].toolName());
    }
    std::vector<ConnectorTool> out;
    for (const auto& tool : tools) {
        if (chosen.contains(tool.toolName())) {
            out.push_back(tool);
        }
    }
    return out;
}

}  // namespace tovin::AppToolIndex
