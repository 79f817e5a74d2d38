#include "TovinPlatform/Defaults/LaunchArguments.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using nlohmann::json;

bool isNumber(std::string_view text) {
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

bool isKey(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' && !isNumber(argument);
}

bool finiteThroughout(const json& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const json& element : value) {
            if (!finiteThroughout(element)) {
                return false;
            }
        }
    }
    return true;
}

constexpr std::string_view blanks = " \t\n\r";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One item of a "(a, "b c")" list: a quoted text with backslash escapes, or a bare word. Advances
// `rest` past the item; nothing when the item is malformed.
std::optional<std::string> listItem(std::string_view& rest) {
    if (rest.empty()) {
        return std::nullopt;
    }
    std::string item;
    if (rest.front() == '"') {
        std::size_t at = 1;
        for (; at < rest.size() && rest[at] != '"'; ++at) {
            if (rest[at] == '\\' && at + 1 < rest.size()) {
                ++at;
            }
            item += rest[at];
        }
        if (at == rest.size()) {
            return std::nullopt;  // no closing quote
        }
        rest.remove_prefix(at + 1);
        return item;
    }
    const std::size_t end = rest.find_first_of(",()\"{}=;");
    item = std::string(trimmed(rest.substr(0, end)));
    if (item.empty() || item.find_first_of(blanks) != std::string::npos) {
        return std::nullopt;
    }
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return item;
}

// "(de, fr)" → ["de", "fr"]; "()" → []; a trailing comma is allowed, nested lists are not.
std::optional<json> propertyList(std::string_view text) {
    text = trimmed(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
        return std::nullopt;
    }
    std::string_view rest = trimmed(text.substr(1, text.size() - 2));
    json list = json::array();
    while (!rest.empty()) {
        std::optional<std::string> item = listItem(rest);
        if (!item) {
            return std::nullopt;
        }
        list.push_back(std::move(*item));
        rest = trimmed(rest);
        if (rest.empty()) {
            break;
        }
        if (rest.front() != ',') {
            return std::nullopt;
        }
        rest = trimmed(rest.substr(1));
    }
    return list;
}

json launchValue(const std::string& text) {
    if (std::optional<json> parsed = tryParseJson(text);
        parsed && !parsed->is_null() && finiteThroughout(*parsed)) {
        return std::move(*parsed);
    }
    if (std::optional<json> list = propertyList(text)) {
        return std::move(*list);
    }
    return text;
}

}  // namespace

json parseLaunchArguments(int argc, const char* const* argv) {
    json arguments = json::object();
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at] ? argv[at] : "";
        if (isKey(argument) && at + 1 < argc && argv[at + 1] != nullptr) {
            arguments[std::string(argument.substr(1))] = launchValue(argv[at + 1]);
            ++at;
        }
    }
    return arguments;
}

}  // namespace tovin
