#include "TovinComputer/Computer/KeyNames.h"

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

const std::map<std::string, std::string, std::less<>>& KeyNames::aliases() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"return", "enter"}, {"escape", "esc"},         {"control", "ctrl"},   {"cmd", "ctrl"},
        {"command", "ctrl"}, {"pagedown", "page_down"}, {"pageup", "page_up"}, {"del", "delete"},
        {"option", "alt"},   {"kp_enter", "enter"},
    };
    return table;
}

std::vector<std::string> KeyNames::split(std::string_view combination) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= combination.size()) {
        std::size_t end = combination.find('+', start);
        if (end == std::string_view::npos) {
            end = combination.size();
        }
        const std::string_view piece = combination.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        std::string name = text::lowercased(text::trimWhitespace(piece));
        for (char& c : name) {
            if (c == ' ') {
                c = '_';
            }
        }
        if (auto alias = aliases().find(name); alias != aliases().end()) {
            name = alias->second;
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::string DownloadNames::withoutDuplicateSuffix(std::string_view name) {
    // Our own pattern, anchored at the end: no backtracking to speak of.
    static const text::Regex suffix(R"((-\d| \(\d+\))(\.[A-Za-z0-9]+)$)");
    return suffix.replaceAll(name, "$2");
}

}  // namespace tovin
