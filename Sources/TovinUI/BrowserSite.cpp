#include "TovinUI/BrowserSite.h"

#include <array>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::BrowserSite {
namespace {

// Full stop, comma, semicolon, colon, the curly double quotes and the plain one.
constexpr std::array<std::string_view, 7> kSiteWordTrim{".",      ",",      ";", ":",
                                                        "\u201C", "\u201D", "\""};

std::string_view trimSiteWord(std::string_view word) {
    bool trimmed = true;
    while (trimmed && !word.empty()) {
        trimmed = false;
        for (const std::string_view mark : kSiteWordTrim) {
            if (word.starts_with(mark)) {
                word.remove_prefix(mark.size());
                trimmed = true;
            }
            if (word.ends_with(mark)) {
                word.remove_suffix(mark.size());
                trimmed = true;
            }
        }
    }
    return word;
}

bool looksLikeSite(std::string_view word) {
    if (word.empty() || word.find('.') == std::string_view::npos ||
        word.find("\u2026") != std::string_view::npos) {
        return false;
    }
    const text::DecodedChar first = text::decodeUtf8(word, 0);
    return first.valid && text::isLetter(first.codePoint);
}

}  // namespace

std::string withoutWww(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) {
            out.append(host.substr(start));
            break;
        }
        // A label "www" followed by a dot goes, dot and all.
        if (host.substr(start, dot - start) != "www") {
            out.append(host.substr(start, dot + 1 - start));
        }
        start = dot + 1;
    }
    return out;
}

std::string name(std::string_view text, const std::optional<std::string>& detail) {
    if (detail) {
        const std::optional<Url> url = Url::parse(text::trimWhitespaceAndNewlines(*detail));
        if (url && !url->host().empty()) {
            return withoutWww(url->host());
        }
    }
    for (const std::string& piece : text::split(text, " ", false)) {
        const std::string_view word = trimSiteWord(piece);
        if (!looksLikeSite(word)) {
            continue;
        }
        const std::optional<Url> url = Url::parse(word);
        if (url && !url->host().empty()) {
            return url->host();
        }
        return std::string(word);
    }
    return std::string(text);
}

}  // namespace tovin::BrowserSite
