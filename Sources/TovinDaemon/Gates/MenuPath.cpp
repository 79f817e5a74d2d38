#include "TovinDaemon/Gates/MenuPath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

std::optional<std::vector<std::string>> textList(const Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> titles;
    for (const Json& item : value) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        titles.push_back(item.get<std::string>());
    }
    return titles;
}

std::string trimmedMenuTitle(std::string_view piece) {
    const auto isTrimmed = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' ||
               c == '[' || c == ']';
    };
    while (!piece.empty() && isTrimmed(piece.front())) {
        piece.remove_prefix(1);
    }
    while (!piece.empty() && isTrimmed(piece.back())) {
        piece.remove_suffix(1);
    }
    return std::string(piece);
}

}  // namespace

std::vector<std::string> menuPath(const Json& value) {
    if (auto titles = textList(value)) {
        return *titles;
    }
    if (!value.is_string()) {
        return {};
    }
    const std::string& written = value.get_ref<const std::string&>();
    const Json parsed = tryParseJson(written).value_or(Json());
    if (auto titles = textList(parsed)) {
        return *titles;
    }
    constexpr std::string_view kMenuSeparator = "\u203A";
    std::vector<std::string> titles;
    std::string piece;
    const auto flush = [&] {
        if (std::string title = trimmedMenuTitle(piece); !title.empty()) {
            titles.push_back(std::move(title));
        }
        piece.clear();
    };
    for (std::size_t i = 0; i < written.size();) {
        if (std::string_view(written).substr(i).starts_with(kMenuSeparator)) {
            flush();
            i += kMenuSeparator.size();
        } else if (written[i] == '>' || written[i] == '/' || written[i] == ',') {
            flush();
            ++i;
        } else {
            piece += written[i++];
        }
    }
    flush();
    return titles;
}

}  // namespace tovin
