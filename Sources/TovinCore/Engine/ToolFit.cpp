#include "TovinCore/Engine/ToolFit.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <set>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::ToolFit {

namespace {

constexpr std::size_t kDescriptionLength = 160;

bool isDocumentationKey(std::string_view key) {
    return key == "description" || key == "examples" || key == "example" || key == "default" ||
           key == "title" || key == "$comment" || key == "markdownDescription";
}

std::int64_t characterSize(std::string_view text) {
    return static_cast<std::int64_t>(text::characterCount(text));
}

std::int64_t toolSize(const ToolSpec& tool) {
    return characterSize(tool.name) + characterSize(tool.description) +
           characterSize(tool.parameters);
}

std::string shortDescription(std::string_view description) {
    std::string_view line = description;
    for (std::size_t start = 0; start <= description.size();) {
        std::size_t end = description.find('\n', start);
        if (end == std::string_view::npos) {
            end = description.size();
        }
        if (end > start) {
            line = description.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    std::string out;
    if (const std::size_t stop = line.find(". "); stop != std::string_view::npos) {
        out = std::string(line.substr(0, stop)) + ".";
    } else {
        out = std::string(line);
    }
    return text::prefix(out, kDescriptionLength);
}

// The request's words: lower case, split at everything that is neither a letter nor a number.
std::set<std::string, std::less<>> requestWords(std::string_view request) {
    const std::string lower = text::lowercased(request);
    std::set<std::string, std::less<>> words;
    std::string word;
    for (std::size_t i = 0; i < lower.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(lower, i);
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(decoded.codePoint));
        if ((mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
            word.append(lower, i, decoded.length);
        } else if (!word.empty()) {
            words.insert(std::move(word));
            word.clear();
        }
        i += decoded.length;
    }
    if (!word.empty()) {
        words.insert(std::move(word));
    }
    return words;
}

bool isNamedIn(const std::string& app, const std::set<std::string, std::less<>>& words) {
    const std::string lower = text::lowercased(app);
    if (words.contains(lower)) {
        return true;
    }
    std::string joined = lower;
    std::erase(joined, '-');
    return words.contains(joined);
}

}  // namespace

std::int64_t size(const std::vector<ToolSpec>& tools) {
    std::int64_t total = 0;
    for (const auto& tool : tools) {
        total += toolSize(tool);
    }
    return total;
}

std::optional<std::string> app(const ToolSpec& tool) {
    const std::size_t separator = tool.name.find("__");
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    return tool.name.substr(0, separator);
}

Json strip(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isDocumentationKey(it.key())) {
                continue;
            }
            if (it.key() == "properties" && it.value().is_object()) {
                Json properties = Json::object();
                for (auto property = it.value().begin(); property != it.value().end(); ++property) {
                    properties[property.key()] = strip(property.value());
                }
                out[it.key()] = std::move(properties);
            } else {
                out[it.key()] = strip(it.value());
            }
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) {
            out.push_back(strip(element));
        }
        return out;
    }
    return value;
}

ToolSpec compacted(const ToolSpec& tool) {
    ToolSpec out = tool;
    out.description = shortDescription(tool.description);
    try {
        const Json schema = parseJson(tool.parameters);
        if (schema.is_object() || schema.is_array()) {
            out.parameters = dumpJson(strip(schema));
        }
    } catch (const std::exception&) {
        // Not JSON (or not writable back): sent as it came.
    }
    return out;
}

std::vector<ToolSpec> fit(const std::vector<ToolSpec>& tools, std::int64_t budget,
                          std::string_view request) {
    if (size(tools) <= budget) {
        return tools;
    }
    std::vector<ToolSpec> compact;
    compact.reserve(tools.size());
    for (const auto& tool : tools) {
        compact.push_back(compacted(tool));
    }
    if (size(compact) <= budget) {
        return compact;
    }

    const auto words = requestWords(request);
    std::vector<const ToolSpec*> candidates;
    std::int64_t room = budget;
    for (const auto& tool : compact) {
        const auto owner = app(tool);
        if (!owner) {
            candidates.push_back(&tool);
            room -= toolSize(tool);
        } else if (!owner->empty() && isNamedIn(*owner, words)) {
            candidates.push_back(&tool);
        }
    }

    std::vector<ToolSpec> taken;
    for (const ToolSpec* tool : candidates) {
        if (app(*tool)) {
            room -= toolSize(*tool);
            if (room < 0) {
                continue;
            }
        }
        taken.push_back(*tool);
    }
    return taken;
}

}  // namespace tovin::ToolFit
