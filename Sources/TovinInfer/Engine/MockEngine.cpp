#include "TovinInfer/Engine/MockEngine.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

// The texts are moved out of the parsed script: a scripted reply may be megabytes long.
std::vector<std::string> mockStrings(nlohmann::json& object, const char* key) {
    auto& value = object.at(key);
    if (!value.is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected an array of texts.", key);
    }
    std::vector<std::string> result;
    result.reserve(value.size());
    for (auto& item : value) {
        if (!item.is_string()) {
            throw DecodingError(DecodingError::Kind::typeMismatch, "Expected a text.", key);
        }
        result.push_back(std::move(item.get_ref<std::string&>()));
    }
    return result;
}

MockEngine::Script mockScript(const std::string& bytes) {
    nlohmann::json object = parseJson(bytes);
    if (!object.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected a script object.");
    }
    for (const char* key : {"match", "steps"}) {
        if (!object.contains(key)) {
            throw DecodingError(DecodingError::Kind::keyNotFound,
                                fmt::format("No value for the key \"{}\".", key));
        }
    }
    if (!object["match"].is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected a text.", "match");
    }
    MockEngine::Script script;
    script.match = object["match"].get<std::string>();
    script.steps = mockStrings(object, "steps");
    if (object.contains("plan") && !object["plan"].is_null()) {
        script.plan = mockStrings(object, "plan");
    }
    return script;
}

// A screen label goes into a reply that is JSON text: its double quotes become single quotes,
// and backslashes and control characters are escaped so the reply still parses.
std::string mockEscapedLabel(std::string_view label) {
    std::string out;
    for (char c : label) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out += '\'';
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += fmt::format("\\u{:04x}", byte);
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string_view> mockLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

MockEngine::MockEngine(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.string() < b.string(); });
    for (const auto& file : files) {
        // Read at its size in one piece: a script may hold replies of megabytes.
        std::optional<std::string> bytes;
        try {
            bytes = files::readFile(file);
        } catch (const FileError&) {
        }
        if (!bytes) {
            throw Error(fmt::format("The mock script {} couldn’t be read.", file.string()));
        }
        try {
            scripts_.push_back(mockScript(*bytes));
        } catch (const DecodingError& error) {
            throw error.within(file.filename().string());
        }
    }
}

std::string MockEngine::task(std::string_view text) {
    for (auto line : mockLines(text)) {
        if (line.starts_with("Task: ")) {
            return std::string(line.substr(6));
        }
    }
    return std::string(text);
}

std::string MockEngine::fill(std::string_view reply, std::string_view screen) {
    static constexpr std::string_view kOpen = "{{find:";
    std::string out(reply);
    std::size_t from = 0;
    while (true) {
        std::size_t start = out.find(kOpen, from);
        if (start == std::string::npos) {
            return out;
        }
        // The label runs to the first closing brace, which must begin "}}".
        std::size_t labelStart = start + kOpen.size();
        std::size_t brace = out.find('}', labelStart);
        if (brace == std::string::npos) {
            return out;
        }
        if (brace + 1 >= out.size() || out[brace + 1] != '}') {
            from = labelStart;
            continue;
        }
        std::string label = out.substr(labelStart, brace - labelStart);
        std::string replacement = label;
        for (auto line : mockLines(screen)) {
            if (line.find(label) != std::string_view::npos &&
                line.find('"') != std::string_view::npos) {
                std::size_t first = line.find('"');
                std::size_t second = line.find('"', first + 1);
                replacement = std::string(line.substr(first + 1, second == std::string_view::npos
                                                                     ? std::string_view::npos
                                                                     : second - first - 1));
                break;
            }
        }
        std::string escaped = mockEscapedLabel(replacement);
        out.replace(start, brace + 2 - start, escaped);
        from = start + escaped.size();
    }
}

const MockEngine::Script* MockEngine::scriptFor(std::string_view request) const {
    const std::string lowered = text::lowercased(request);
    for (const auto& candidate : scripts_) {
        if (lowered.find(text::lowercased(candidate.match)) != std::string::npos) {
            return &candidate;
        }
    }
    return nullptr;
}

void MockEngine::reset() {
    std::lock_guard lock(mutex_);
    positions_.clear();
}

std::string MockEngine::generate(const std::vector<ChatTurn>& turns, bool, int, std::stop_token) {
    std::string request;
    for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
        if (it->role == ChatTurn::Role::user) {
            request = it->content;
            break;
        }
    }
    const Script* script = scriptFor(task(request));
    if (script == nullptr) {
        return dumpJson(nlohmann::json{{"fail", std::string(noScript)}});
    }
    if (!turns.empty() &&
        turns.front().content.find("You plan computer chores") != std::string::npos) {
        // Steps are written as JSON strings, so any text a script holds stays readable.
        std::string reply = R"({"plan":[)";
        const auto steps = script->plan.value_or(std::vector<std::string>{});
        for (std::size_t i = 0; i < steps.size(); ++i) {
            reply += (i == 0 ? "" : ",") + dumpJson(nlohmann::json(steps[i]));
        }
        return reply + "]}";
    }
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = positions_[script->match]++;
    }
    if (index >= script->steps.size()) {
        return fill(R"({"fail":"Mock script ended"})", request);
    }
    return fill(script->steps[index], request);
}

}  // namespace tovin
