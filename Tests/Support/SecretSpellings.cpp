#include "Support/SecretSpellings.h"

#include <fmt/format.h>

#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::test {

namespace {

std::vector<char32_t> spellingsCharacters(std::string_view value) {
    std::vector<char32_t> characters;
    for (std::size_t at = 0; at < value.size();) {
        const text::DecodedChar each = text::decodeUtf8(value, at);
        characters.push_back(each.codePoint);
        at += each.length;
    }
    return characters;
}

std::string spellingsPercent(std::string_view value, bool form, bool lower) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (form && c == ' ') {
            out += '+';
        } else if (form &&
                   ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            out += c;
        } else {
            out += lower ? fmt::format("%{:02x}", byte) : fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

std::string spellingsJsonEscaped(std::string_view value) {
    std::string out;
    for (const char32_t c : spellingsCharacters(value)) {
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        }
    }
    return out;
}

std::string spellingsHtml(std::string_view value, std::string_view form) {
    std::string out;
    for (const char32_t c : spellingsCharacters(value)) {
        const unsigned code = static_cast<unsigned>(c);
        if (form == "decimal") {
            out += fmt::format("&#{};", code);
        } else if (form == "hex") {
            out += fmt::format("&#x{:X};", code);
        } else if (c == 0xFC) {
            out += "&uuml;";
        } else if (c == U'&') {
            out += "&amp;";
        } else if (c == U'+') {
            out += "&plus;";
        } else if (c == U'"') {
            out += "&quot;";
        } else {
            text::appendUtf8(out, c);
        }
    }
    return out;
}

std::string spellingsHex(std::string_view value, bool upper) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        out += upper ? fmt::format("{:02X}", byte) : fmt::format("{:02x}", byte);
    }
    return out;
}

std::string spellingsAddressSafe(std::string text) {
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<SecretSpelling> secretSpellings(std::string_view value) {
    const std::string typed(value);
    const std::size_t middle = typed.size() / 2;
    std::vector<SecretSpelling> spellings = {
        {"as typed", typed},
        {"upper case", text::uppercased(typed)},
        {"lower case", text::lowercased(typed)},
        {"over two lines", typed.substr(0, middle) + "\n" + typed.substr(middle)},
        {"over two indented lines", typed.substr(0, 3) + "\r\n    " + typed.substr(3)},
        {"percent-encoded", spellingsPercent(typed, false, false)},
        {"percent-encoded, lower-case digits", spellingsPercent(typed, false, true)},
        {"form-encoded", spellingsPercent(typed, true, false)},
        {"JSON escapes", spellingsJsonEscaped(typed)},
        {"HTML decimal references", spellingsHtml(typed, "decimal")},
        {"HTML hexadecimal references", spellingsHtml(typed, "hex")},
        {"HTML named references", spellingsHtml(typed, "named")},
        {"hexadecimal", spellingsHex(typed, false)},
        {"hexadecimal, upper case", spellingsHex(typed, true)},
        {"base64", text::base64Encode(typed)},
        {"base64, address-safe", spellingsAddressSafe(text::base64Encode(typed))},
    };
    // With a user name before it and more after, as a sign-in's pair is often encoded.
    const std::string before[] = {"", "a:", "ann:"};
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = text::base64Encode(before[offset] + typed + "|tail");
        spellings.push_back({fmt::format("inside base64 after {} bytes", offset), encoded});
        spellings.push_back({fmt::format("inside address-safe base64 after {} bytes", offset),
                             spellingsAddressSafe(encoded)});
    }
    return spellings;
}

}  // namespace tovin::test
