#pragma once

// Helpers that the files of DesktopAppControl share: the model's arguments, text and the driver's
// replies. Private to the connector; its other helpers stay in the one file that uses them.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "TovinComputer/Driver/DriverReply.h"
#include "TovinDaemon/Connectors/DesktopAppControl.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {

inline constexpr std::string_view kAppsNotThisApp = "Tovin doesn’t use this app";

inline std::string appsText(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline std::string appsTrimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

inline std::optional<std::int64_t> appsDecimal(std::string_view text) {
    static const text::Regex decimal(R"([+-]?\d+)", {});
    if (!decimal.fullMatch(text)) {
        return std::nullopt;
    }
    try {
        return std::stoll(std::string(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::string appsLower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline void appsCheck(const DriverReply& reply) {
    if (reply.isError) {
        throw DesktopAppControl::DriverTrouble(DesktopAppControl::plain(reply.text));
    }
}

inline std::string appsUtf8Prefix(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) {
                return text.substr(0, i);
            }
            ++count;
        }
    }
    return text;
}

inline std::size_t appsUtf8Length(std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace tovin
