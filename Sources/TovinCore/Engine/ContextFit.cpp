#include "TovinCore/Engine/ContextFit.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin::ContextFit {

namespace {

constexpr std::int64_t kUntouchedTail = 6;  // the last messages are never cut or dropped
constexpr std::size_t kCutHead = 600;       // characters a cut tool output keeps whole
constexpr std::size_t kCutThreshold = 1200;
constexpr std::size_t kFactsLength = 600;

// Tool output can be a megabyte on one line (a CSV, a minified page). The value pattern
// backtracks over runs of digits and commas from every start, so its cost grows with the square
// of such a run; the facts are a short summary anyway. So the fact patterns see only the
// beginning of a long text, stop once they have found enough, and give up early (keeping what
// they found) on text that makes them backtrack.
constexpr std::size_t kFactsScanCharacters = 100'000;
constexpr std::int32_t kFactsTimeLimit = 50;  // in ICU's units of 10,000 backtracking steps

struct FactKind {
    const char* pattern;
    std::size_t reported;
    const char* label;
    const char* separator;
};

constexpr std::array<FactKind, 3> kFactKinds{{
    {"https?://[^\\s)\\]\"'>\u203A]+", 12, "Links seen: ", " "},
    {"~/(?:Shared|Downloads|Workspace)/[^\\n\"',;]+?\\.[A-Za-z0-9]{1,5}", 12, "Files seen: ", ", "},
    {"(?:[\u20AC$\u00A3]\\s?\\d[\\d.,]*|\\d[\\d.,]*\\s?(?:\u20AC|EUR|USD|%|/5|/"
     "10|stars?|reviews?))",
     20, "Values seen: ", ", "},
}};

const std::vector<std::optional<text::Regex>>& factPatterns() {
    static const std::vector<std::optional<text::Regex>> patterns = [] {
        std::vector<std::optional<text::Regex>> compiled;
        text::RegexOptions options;
        options.limits.timeLimit = kFactsTimeLimit;
        options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
        for (const auto& kind : kFactKinds) {
            try {
                compiled.emplace_back(text::Regex(kind.pattern, options));
            } catch (const text::RegexError&) {
                compiled.emplace_back(
                    std::nullopt);  // a pattern that does not compile finds nothing
            }
        }
        return compiled;
    }();
    return patterns;
}

std::string_view trimFactPunctuation(std::string_view found) {
    constexpr std::string_view trimmed = ".,;:)]}\"'";
    const std::size_t first = found.find_first_not_of(trimmed);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = found.find_last_not_of(trimmed);
    return found.substr(first, last - first + 1);
}

std::int64_t characterSize(std::string_view text) {
    return static_cast<std::int64_t>(text::characterCount(text));
}

std::int64_t messageSize(const AgentMessage& message) {
    if (const auto* system = message.as<AgentMessage::System>()) {
        return characterSize(system->text);
    }
    if (const auto* user = message.as<AgentMessage::User>()) {
        return characterSize(user->text);
    }
    if (const auto* tool = message.as<AgentMessage::Tool>()) {
        return characterSize(tool->content);
    }
    const auto& assistant = *message.as<AgentMessage::Assistant>();
    std::int64_t total = assistant.text ? characterSize(*assistant.text) : 0;
    for (const auto& call : assistant.calls) {
        total += characterSize(call.name) + characterSize(call.arguments);
    }
    return total;
}

std::vector<std::int64_t> messageSizes(const std::vector<AgentMessage>& messages) {
    std::vector<std::int64_t> sizes;
    sizes.reserve(messages.size());
    for (const auto& message : messages) {
        sizes.push_back(messageSize(message));
    }
    return sizes;
}

std::int64_t sumOf(const std::vector<std::int64_t>& sizes) {
    std::int64_t total = 0;
    for (const auto value : sizes) {
        total += value;
    }
    return total;
}

// The cut form of one tool output, or nothing when it is short enough to stay whole.
std::optional<std::string> cutContent(std::string_view content) {
    const std::size_t longest = kCutThreshold + text::characterCount(shorteningMarker);
    if (text::characterBoundary(content, longest) == content.size()) {
        return std::nullopt;
    }
    const std::size_t head = text::characterBoundary(content, kCutHead);
    std::string out(content.substr(0, head));
    const std::string facts = kept(content.substr(head));
    if (!facts.empty()) {
        out += '\n';
        out += facts;
    }
    out += shorteningMarker;
    return out;
}

}  // namespace

std::int64_t characters(std::int64_t tokens) {
    return std::max<std::int64_t>(tokens, 0) * 3;
}

std::int64_t size(const std::vector<AgentMessage>& messages) {
    std::int64_t total = 0;
    for (const auto& message : messages) {
        total += messageSize(message);
    }
    return total;
}

std::string text(const AgentMessage& message) {
    if (const auto* system = message.as<AgentMessage::System>()) {
        return system->text;
    }
    if (const auto* user = message.as<AgentMessage::User>()) {
        return user->text;
    }
    if (const auto* tool = message.as<AgentMessage::Tool>()) {
        return tool->content;
    }
    const auto& assistant = *message.as<AgentMessage::Assistant>();
    std::string out = assistant.text.value_or("");
    out += ' ';
    for (std::size_t i = 0; i < assistant.calls.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += assistant.calls[i].arguments;
    }
    return out;
}

std::string kept(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with("The person said:")) {
            lines.emplace_back(line);
        }
        start = end + 1;
    }

    const std::string_view scanned =
        text.substr(0, text::characterBoundary(text, kFactsScanCharacters));
    const auto& patterns = factPatterns();
    for (std::size_t k = 0; k < kFactKinds.size(); ++k) {
        if (!patterns[k]) {
            continue;
        }
        const FactKind& kind = kFactKinds[k];
        std::vector<std::string> found;
        std::set<std::string, std::less<>> distinct;
        patterns[k]->forEachMatch(scanned, [&](const text::RegexMatch& match) {
            const std::string_view fact = trimFactPunctuation(match.text());
            if (distinct.insert(std::string(fact)).second) {
                found.emplace_back(fact);
            }
            return found.size() < kind.reported;
        });
        if (found.empty()) {
            continue;
        }
        std::string line = kind.label;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (i > 0) {
                line += kind.separator;
            }
            line += found[i];
        }
        lines.push_back(std::move(line));
    }

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += lines[i];
    }
    if (text::characterBoundary(out, kFactsLength) < out.size()) {
        out = text::prefix(out, kFactsLength) + "\u2026";
    }
    return out;
}

std::vector<AgentMessage> cut(std::vector<AgentMessage> messages, std::int64_t before,
                              std::int64_t from) {
    const auto count = static_cast<std::int64_t>(messages.size());
    const std::int64_t end = std::min(before, count);
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < end; ++i) {
        const auto* tool = messages[static_cast<std::size_t>(i)].as<AgentMessage::Tool>();
        if (tool == nullptr) {
            continue;
        }
        if (auto shortened = cutContent(tool->content)) {
            messages[static_cast<std::size_t>(i)] =
                AgentMessage::tool(tool->id, std::move(*shortened));
        }
    }
    return messages;
}

std::vector<AgentMessage> dropSteps(std::vector<AgentMessage> messages, std::int64_t budget) {
    std::size_t anchor = 0;
    while (anchor < messages.size() && messages[anchor].as<AgentMessage::User>() == nullptr) {
        ++anchor;
    }
    if (anchor == messages.size()) {
        return messages;
    }
    const std::size_t request = anchor;

    std::vector<std::int64_t> sizes = messageSizes(messages);
    std::int64_t total = sumOf(sizes);
    std::string dropped;
    while (total > budget) {
        const auto count = static_cast<std::int64_t>(messages.size());
        const std::size_t t = anchor + 1;
        if (static_cast<std::int64_t>(t) >= count - kUntouchedTail) {
            break;
        }
        if (messages[t].as<AgentMessage::User>() != nullptr) {
            anchor = t;
            continue;
        }
        std::size_t end = t + 1;
        if (messages[t].as<AgentMessage::Assistant>() != nullptr) {
            while (end < messages.size() && messages[end].as<AgentMessage::Tool>() != nullptr) {
                ++end;
            }
        }
        if (static_cast<std::int64_t>(end) > count - kUntouchedTail) {
            break;
        }
        for (std::size_t j = t; j < end; ++j) {
            if (j > t) {
                dropped += '\n';
            }
            dropped += text(messages[j]);
            total -= sizes[j];
        }
        messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(t),
                       messages.begin() + static_cast<std::ptrdiff_t>(end));
        sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(t),
                    sizes.begin() + static_cast<std::ptrdiff_t>(end));
    }

    if (!dropped.empty()) {
        std::string note = messages[request].as<AgentMessage::User>()->text;
        note += droppingNote;
        const std::string facts = kept(dropped);
        if (!facts.empty()) {
            note += ' ';
            note += facts;
        }
        messages[request] = AgentMessage::user(std::move(note));
    }

    // A tool output whose call is gone would be rejected by the model's service.
    std::set<std::string, std::less<>> calls;
    std::vector<AgentMessage> answered;
    answered.reserve(messages.size());
    for (auto& message : messages) {
        if (const auto* assistant = message.as<AgentMessage::Assistant>()) {
            for (const auto& call : assistant->calls) {
                calls.insert(call.id);
            }
        } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
            if (!calls.contains(tool->id)) {
                continue;
            }
        }
        answered.push_back(std::move(message));
    }
    return answered;
}

Shortened shorten(std::vector<AgentMessage> messages, std::int64_t budget,
                  std::optional<std::int64_t> cutBefore) {
    const auto count = static_cast<std::int64_t>(messages.size());
    const std::int64_t cuttable = std::max<std::int64_t>(count - kUntouchedTail, 0);

    if (cutBefore) {
        auto again = cut(messages, std::min(cuttable, *cutBefore), 0);
        if (size(again) <= budget) {
            return {std::move(again), cutBefore};
        }
    }

    std::vector<std::int64_t> sizes = messageSizes(messages);
    std::int64_t total = sumOf(sizes);
    if (!cutBefore && total <= budget) {
        return {std::move(messages), std::nullopt};
    }

    const auto target = static_cast<std::int64_t>(static_cast<double>(budget) * 0.65);
    std::optional<std::int64_t> newCut;
    for (std::int64_t i = 0; i < cuttable && total > target; ++i) {
        auto& message = messages[static_cast<std::size_t>(i)];
        const auto* tool = message.as<AgentMessage::Tool>();
        if (tool == nullptr) {
            continue;
        }
        auto shortened = cutContent(tool->content);
        if (!shortened) {
            continue;
        }
        message = AgentMessage::tool(tool->id, std::move(*shortened));
        const std::int64_t now = messageSize(message);
        total += now - sizes[static_cast<std::size_t>(i)];
        sizes[static_cast<std::size_t>(i)] = now;
        newCut = i + 1;
    }

    if (total > budget) {
        return {dropSteps(std::move(messages), budget), std::nullopt};
    }
    return {std::move(messages), newCut};
}

std::vector<AgentMessage> shorten(std::vector<AgentMessage> messages, std::int64_t budget) {
    return shorten(std::move(messages), budget, std::nullopt).messages;
}

}  // namespace tovin::ContextFit
