#include "TovinCore/Skills/FrontMatter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {
namespace {

std::string_view trimChars(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

constexpr std::string_view blanksAndTabs = " \t";

bool startsIndented(std::string_view line) {
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out.append(separator);
        }
        out.append(lines[i]);
    }
    return out;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// Nested text comes from third-party skill files, so a search that runs too long finds nothing
// rather than hanging the reader.
text::RegexOptions frontMatterRegexOptions() {
    text::RegexOptions options;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return options;
}

// The look-ups run for every skill file a listing reads, with a handful of fixed keys: each
// pattern is compiled once per key and shared (a compiled Regex may be used from any thread).
const text::Regex& lookUpPattern(bool flow, std::string_view key) {
    static std::mutex mutex;
    static std::map<std::pair<bool, std::string>, text::Regex, std::less<>> patterns;
    std::lock_guard lock(mutex);
    auto found = patterns.find(std::pair{flow, std::string(key)});
    if (found == patterns.end()) {
        // The key goes into the pattern as it stands: callers pass fixed keys of their own.
        const std::string quotedKey = "[\"']?" + std::string(key) + "[\"']?\\s*:\\s*";
        const std::string pattern = quotedKey + (flow ? "\\[[^\\]]*\\]" : "[\"'][^\"']+[\"']");
        found = patterns
                    .emplace(std::pair{flow, std::string(key)},
                             text::Regex(pattern, frontMatterRegexOptions()))
                    .first;
    }
    return found->second;
}

}  // namespace

FrontMatter FrontMatter::parse(std::string_view text) {
    FrontMatter result;
    const std::vector<std::string> lines = text::split(text, "\n");
    std::size_t index = 0;
    while (index < lines.size()) {
        const std::string& line = lines[index];
        const auto colon = line.find(':');
        if (startsIndented(line) || colon == std::string::npos) {
            ++index;
            continue;
        }
        const std::string key =
            text::lowercased(trimChars(std::string_view(line).substr(0, colon), blanksAndTabs));
        const std::string value(trimChars(std::string_view(line).substr(colon + 1), blanksAndTabs));

        std::vector<std::string> continuation;
        std::vector<std::string> folded;
        ++index;
        while (index < lines.size() && (lines[index].empty() || startsIndented(lines[index]))) {
            continuation.push_back(lines[index]);
            if (const auto trimmed = trimChars(lines[index], blanksAndTabs); !trimmed.empty()) {
                folded.emplace_back(trimmed);
            }
            ++index;
        }

        if (value.starts_with('>')) {
            result.fields[key] = joinLines(folded, " ");
        } else if (value.starts_with('|')) {
            result.fields[key] = joinLines(folded, "\n");
        } else if (value.empty() || value.starts_with('{')) {
            std::vector<std::string> blockLines{value};
            blockLines.insert(blockLines.end(), continuation.begin(), continuation.end());
            result.blocks[key] = joinLines(blockLines, "\n");
            const bool foldedHoldColon =
                std::any_of(folded.begin(), folded.end(),
                            [](const auto& l) { return l.find(':') != std::string::npos; });
            if (value.empty() && !folded.empty() && !foldedHoldColon) {
                result.fields[key] = joinLines(folded, " ");
            }
        } else {
            std::string scalar = value;
            if (scalar.size() > 1 && isQuote(scalar.front()) && scalar.back() == scalar.front()) {
                scalar = scalar.substr(1, scalar.size() - 2);
            }
            std::vector<std::string> parts{std::move(scalar)};
            parts.insert(parts.end(), folded.begin(), folded.end());
            result.fields[key] = joinLines(parts, " ");
        }
    }
    return result;
}

std::vector<std::string> FrontMatter::list(std::string_view key, std::string_view nested) {
    std::vector<std::string> items;
    if (const auto match = lookUpPattern(true, key).firstMatch(nested)) {
        const std::string& found = match->text();
        const auto open = found.find('[');
        const std::string_view inside =
            std::string_view(found).substr(open + 1, found.size() - open - 2);
        for (const auto& piece : text::split(inside, ",")) {
            if (const auto item = trimChars(piece, " \n\t\"'"); !item.empty()) {
                items.emplace_back(item);
            }
        }
        return items;
    }

    const std::vector<std::string> lines = text::split(nested, "\n");
    const std::string keyLine = std::string(key) + ":";
    std::size_t index = 0;
    while (index < lines.size() && !trimChars(lines[index], blanksAndTabs).starts_with(keyLine)) {
        ++index;
    }
    for (++index; index < lines.size(); ++index) {
        const auto trimmed = trimChars(lines[index], blanksAndTabs);
        if (!trimmed.starts_with("- ")) {
            break;
        }
        items.emplace_back(trimChars(trimmed.substr(2), " \"'"));
    }
    return items;
}

std::optional<std::string> FrontMatter::string(std::string_view key, std::string_view nested) {
    const auto match = lookUpPattern(false, key).firstMatch(nested);
    if (!match) {
        return std::nullopt;
    }
    const std::string& found = match->text();
    return std::string(trimChars(std::string_view(found).substr(found.find(':') + 1), " \"'"));
}

}  // namespace tovin
