#include <nlohmann/json.hpp>

#include <cctype>

#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

using SalvageJson = nlohmann::json;

text::RegexOptions salvageOptions() {
    text::RegexOptions options;
    options.dotAll = true;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return options;
}

// Where the white space (any of Unicode's) from `at` ends.
std::size_t salvageSkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto decoded = text::decodeUtf8(text, at);
        if (!decoded.valid || !text::isWhitespaceOrNewline(decoded.codePoint)) {
            break;
        }
        at += decoded.length;
    }
    return at;
}

// The length of a tool-call opening tag ("<tool_call>", with a "|" inside either end or not) at
// `at`, or 0.
std::size_t salvageOpeningTag(std::string_view text, std::size_t at) {
    std::size_t i = at;
    const auto take = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!take('<')) {
        return 0;
    }
    take('|');
    if (text.substr(i, 9) != "tool_call") {
        return 0;
    }
    i += 9;
    take('|');
    return take('>') ? i - at : 0;
}

constexpr std::string_view kSalvageClosingTag = "</tool_call>";

// The JSON objects of the tagged blocks of a reply, in order, as the pattern
// <\|?tool_call\|?>\s*(\{.*?\})\s*(</tool_call>|(?=<\|?tool_call\|?>)|$) finds them one after
// another: a block's object runs from the "{" after its tag to the first "}" that only white space
// parts from a closing tag, the next opening tag or the end (which the next block may begin at).
// Read in one pass: such ends are found once for the whole reply, not looked for again from every
// tag, which would read the rest of the reply at each.
std::vector<std::string_view> salvageTaggedBlocks(std::string_view text) {
    std::vector<std::size_t> ends;  // of objects: each "}" followed by blanks and a way to end
    for (std::size_t at = text.find('}'); at != std::string_view::npos;
         at = text.find('}', at + 1)) {
        const std::size_t after = salvageSkipBlanks(text, at + 1);
        if (after == text.size() || text.substr(after).starts_with(kSalvageClosingTag) ||
            salvageOpeningTag(text, after) > 0) {
            ends.push_back(at);
        }
    }
    std::vector<std::string_view> blocks;
    std::size_t end = 0;  // the next of `ends` that may close an object
    for (std::size_t at = text.find('<'); at != std::string_view::npos;) {
        const std::size_t tag = salvageOpeningTag(text, at);
        const std::size_t open = tag > 0 ? salvageSkipBlanks(text, at + tag) : text.size();
        if (open == text.size() || text[open] != '{') {
            at = text.find('<', at + 1);
            continue;
        }
        while (end < ends.size() && ends[end] <= open) {
            ++end;
        }
        if (end == ends.size()) {
            break;  // no object ends after this tag, nor after any later one
        }
        const std::size_t close = ends[end];
        blocks.push_back(text.substr(open, close + 1 - open));
        std::size_t next = salvageSkipBlanks(text, close + 1);
        if (text.substr(next).starts_with(kSalvageClosingTag)) {
            next += kSalvageClosingTag.size();
        }
        at = text.find('<', next);
    }
    return blocks;
}

// The calls written as function tags, "<function=NAME>...</function>", each with its parameter
// tags, "<parameter=NAME>VALUE</parameter>" (the value without the blanks at its ends), in order,
// as the patterns <function=([A-Za-z0-9_]+)>(.*?)</function> and
// <parameter=([A-Za-z0-9_]+)>\s*(.*?)\s*</parameter> find them: each tag's body runs to the next
// closing tag. In one pass: a body with no closing tag after it ends the reading.
struct SalvageTag {
    std::string_view name;
    std::string_view body;
};
std::vector<SalvageTag> salvageTags(std::string_view text, std::string_view kind) {
    const std::string opening = "<" + std::string(kind) + "=";
    const std::string closing = "</" + std::string(kind) + ">";
    std::vector<SalvageTag> tags;
    for (std::size_t at = text.find(opening); at != std::string_view::npos;) {
        std::size_t nameEnd = at + opening.size();
        while (nameEnd < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[nameEnd])) != 0 ||
                text[nameEnd] == '_')) {
            ++nameEnd;
        }
        if (nameEnd == at + opening.size() || nameEnd == text.size() || text[nameEnd] != '>') {
            at = text.find(opening, at + 1);
            continue;
        }
        const std::size_t bodyStart = nameEnd + 1;
        const std::size_t bodyEnd = text.find(closing, bodyStart);
        if (bodyEnd == std::string_view::npos) {
            break;
        }
        tags.push_back({text.substr(at + opening.size(), nameEnd - at - opening.size()),
                        text.substr(bodyStart, bodyEnd - bodyStart)});
        at = text.find(opening, bodyEnd + closing.size());
    }
    return tags;
}

const text::Regex& salvageNamedObject() {
    static const text::Regex pattern(
        R"(\A(?:call:)?([A-Za-z_][A-Za-z0-9_]*)\s*\(?\s*(\{.*\})\s*\)?\z)", salvageOptions());
    return pattern;
}
const text::Regex& salvageLooksLikeCall() {
    static const text::Regex pattern(R"((call:)?[A-Za-z_][A-Za-z0-9_]*\s*[:(]?\s*\{.*\}\)?)",
                                     salvageOptions());
    return pattern;
}

// JSON whose top level is an object or an array; discarded otherwise.
SalvageJson salvageParse(std::string_view text) {
    std::optional<SalvageJson> value = tryParseJson(text);
    if (!value || (!value->is_object() && !value->is_array())) {
        return SalvageJson(SalvageJson::value_t::discarded);
    }
    return std::move(*value);
}

std::optional<SalvageJson> salvageObject(std::string_view text) {
    SalvageJson value = salvageParse(text);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::optional<ToolCall> salvageMake(const std::string& name, std::optional<SalvageJson> arguments,
                                    const std::vector<ToolSpec>& offered) {
    const bool isOffered = std::any_of(offered.begin(), offered.end(),
                                       [&](const ToolSpec& spec) { return spec.name == name; });
    if (!isOffered) {
        return std::nullopt;
    }
    SalvageJson object = SalvageJson::object();
    if (arguments && arguments->is_string()) {
        object = salvageObject(arguments->get<std::string>()).value_or(SalvageJson::object());
    } else if (arguments) {
        object = std::move(*arguments);
    }
    if (!object.is_object()) {
        return std::nullopt;
    }
    std::string written;
    try {
        written = object.dump();
    } catch (const SalvageJson::exception&) {
        return std::nullopt;
    }
    return ToolCall{"text-" + Uuid::random().string().substr(0, 8), name, std::move(written)};
}

std::optional<ToolCall> salvageFromObject(std::string_view text,
                                          const std::vector<ToolSpec>& offered) {
    const auto object = salvageObject(text);
    if (!object) {
        return std::nullopt;
    }
    const auto name = object->find("name");
    if (name == object->end() || !name->is_string()) {
        return std::nullopt;
    }
    std::optional<SalvageJson> arguments;
    if (const auto found = object->find("arguments"); found != object->end()) {
        arguments = *found;
    } else if (const auto parameters = object->find("parameters"); parameters != object->end()) {
        arguments = *parameters;
    }
    return salvageMake(name->get<std::string>(), std::move(arguments), offered);
}

const ToolSpec* salvageSpec(const std::vector<ToolSpec>& offered, std::string_view name) {
    for (const ToolSpec& spec : offered) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

std::string salvageJoin(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& ToolPlanner::aliases() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"path", {"file_path", "filepath", "filename", "file", "file_name"}},
        {"text", {"content", "contents", "body", "data"}},
        {"command", {"cmd", "shell", "script"}},
        {"query", {"q", "search", "search_query", "keywords"}},
        {"url", {"link", "href", "address", "page"}},
        {"folder", {"directory", "dir"}},
    };
    return table;
}

std::optional<std::vector<ToolCall>> ToolPlanner::salvagedCalls(
    std::string_view reply, const std::vector<ToolSpec>& offered) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(reply);
    std::vector<ToolCall> calls;

    const auto blocks = salvageTaggedBlocks(trimmed);
    if (!blocks.empty()) {
        for (const std::string_view block : blocks) {
            auto call = salvageFromObject(block, offered);
            if (!call) {
                return std::nullopt;
            }
            calls.push_back(std::move(*call));
        }
        return calls;
    }

    const auto functions = salvageTags(trimmed, "function");
    if (!functions.empty()) {
        for (const SalvageTag& function : functions) {
            SalvageJson arguments = SalvageJson::object();
            for (const SalvageTag& parameter : salvageTags(function.body, "parameter")) {
                const std::string raw = text::trimWhitespaceAndNewlines(parameter.body);
                arguments[std::string(parameter.name)] =
                    tryParseJson(raw).value_or(SalvageJson(raw));
            }
            auto call = salvageMake(std::string(function.name), std::move(arguments), offered);
            if (!call) {
                return std::nullopt;
            }
            calls.push_back(std::move(*call));
        }
        return calls;
    }

    if (trimmed.starts_with('{')) {
        if (auto call = salvageFromObject(trimmed, offered)) {
            return std::vector<ToolCall>{std::move(*call)};
        }
    }

    if (const auto match = salvageNamedObject().firstMatch(trimmed)) {
        auto call = salvageMake(match->group(1)->text, SalvageJson(match->group(2)->text), offered);
        if (call) {
            return std::vector<ToolCall>{std::move(*call)};
        }
    }
    return std::nullopt;
}

bool ToolPlanner::looksLikeToolCall(std::string_view reply) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(reply);
    for (const std::string_view tag : {"<tool_call>", "<|tool_call>", "<function="}) {
        if (trimmed.find(tag) != std::string::npos) {
            return true;
        }
    }
    return salvageLooksLikeCall().fullMatch(trimmed);
}

std::string ToolPlanner::plainAnswer(std::string&& reply) {
    if (!text::trimmedWhitespaceAndNewlines(reply).starts_with('{')) {
        return std::move(reply);
    }
    return plainAnswer(std::string_view(reply));
}

std::string ToolPlanner::plainAnswer(std::string_view reply) {
    const std::string_view trimmed = text::trimmedWhitespaceAndNewlines(reply);
    if (trimmed.starts_with('{')) {
        if (const auto object = salvageObject(trimmed)) {
            auto value = object->find("done");
            if (value == object->end()) {
                value = object->find("answer");
            }
            if (value != object->end() && value->is_string() &&
                !value->get<std::string>().empty()) {
                return value->get<std::string>();
            }
        }
    }
    return std::string(reply);
}

ToolCall ToolPlanner::repaired(const ToolCall& call, const std::vector<ToolSpec>& offered) {
    const ToolSpec* spec = salvageSpec(offered, call.name);
    if (!spec) {
        return call;
    }
    const auto schema = salvageObject(spec->parameters);
    auto arguments = salvageObject(call.arguments);
    if (!schema || !arguments) {
        return call;
    }
    const auto properties = schema->find("properties");
    if (properties == schema->end() || !properties->is_object()) {
        return call;
    }
    bool moved = false;
    for (const auto& [canonical, names] : aliases()) {
        if (!properties->contains(canonical) || arguments->contains(canonical)) {
            continue;
        }
        for (const std::string& alias : names) {
            if (arguments->contains(alias) && !properties->contains(alias)) {
                (*arguments)[canonical] = (*arguments)[alias];
                arguments->erase(alias);
                moved = true;
                break;
            }
        }
    }
    if (!moved) {
        return call;
    }
    try {
        return ToolCall{call.id, call.name, arguments->dump()};
    } catch (const SalvageJson::exception&) {
        return call;
    }
}

std::optional<std::string> ToolPlanner::argumentProblem(const ToolCall& call,
                                                        const std::vector<ToolSpec>& offered) {
    const ToolSpec* spec = salvageSpec(offered, call.name);
    if (!spec) {
        std::vector<std::string> names;
        for (const ToolSpec& tool : offered) {
            names.push_back(tool.name);
        }
        std::sort(names.begin(), names.end());
        return "There is no tool named " + call.name + ". The tools are: " + salvageJoin(names) +
               ". Use one of them, or answer in words.";
    }
    SalvageJson arguments = SalvageJson::object();
    if (const std::string trimmed = text::trimWhitespaceAndNewlines(call.arguments);
        !trimmed.empty()) {
        const auto object = salvageObject(trimmed);
        if (!object) {
            return "The arguments for " + call.name +
                   " must be a JSON object, like {\"name\": value}.";
        }
        arguments = *object;
    }
    const auto schema = salvageObject(spec->parameters);
    if (!schema) {
        return std::nullopt;
    }
    std::vector<std::string> missing;
    if (const auto required = schema->find("required");
        required != schema->end() && required->is_array() &&
        std::all_of(required->begin(), required->end(),
                    [](const SalvageJson& name) { return name.is_string(); })) {
        for (const SalvageJson& name : *required) {
            const std::string key = name.get<std::string>();
            if (key != "status" && !arguments.contains(key)) {
                missing.push_back(key);
            }
        }
    }
    if (missing.empty()) {
        return std::nullopt;
    }
    std::string problem = call.name + " needs " + salvageJoin(missing);
    if (!arguments.empty()) {
        std::vector<std::string> sent;
        for (const auto& [key, value] : arguments.items()) {
            sent.push_back(key);
        }
        problem += " (you sent: " + salvageJoin(sent) + ")";
    }
    std::vector<std::string> takes;
    if (const auto properties = schema->find("properties");
        properties != schema->end() && properties->is_object()) {
        for (const auto& [key, value] : properties->items()) {
            takes.push_back(key);
        }
    }
    return problem + ". It takes: " + salvageJoin(takes) + ".";
}

bool ToolPlanner::viewsLocalPage(const ToolCall& call, std::string_view request, bool savedPage) {
    const std::string asked = text::lowercased(request);
    for (const std::string_view word : {"server", "localhost", "127.0.0.1", "serve "}) {
        if (asked.find(word) != std::string::npos) {
            return false;
        }
    }
    const std::string arguments = text::lowercased(call.arguments);
    const auto holds = [&](std::string_view piece) {
        return arguments.find(piece) != std::string::npos;
    };
    if (call.name == "open_page" || call.name == "browse") {
        if (holds("file://")) {
            return true;
        }
        return savedPage && (holds("localhost") || holds("127.0.0.1") || holds("0.0.0.0"));
    }
    if (call.name == "run_command") {
        for (const std::string_view server :
             {"http.server", "simplehttpserver", "npx serve", "live-server", "php -s "}) {
            if (holds(server)) {
                return true;
            }
        }
        return holds("\"open ") && holds(".html");
    }
    return false;
}

}  // namespace tovin
