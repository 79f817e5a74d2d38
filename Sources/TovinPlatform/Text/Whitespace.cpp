#include "TovinPlatform/Text/Whitespace.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <utility>

#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

// The bounds [begin, end) of `text` without the characters `isTrimmed` accepts at either end.
template <typename Predicate>
std::pair<std::size_t, std::size_t> trimmedBounds(std::string_view text, Predicate isTrimmed) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const DecodedChar decoded = decodeUtf8(text, begin);
        if (!decoded.valid || !isTrimmed(decoded.codePoint)) {
            break;
        }
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back up to the lead byte of the last character; it is that character only when
        // decoding from there ends exactly at `end` (otherwise the tail is ill-formed).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const DecodedChar decoded = decodeUtf8(text, start);
        if (!decoded.valid || start + decoded.length != end || !isTrimmed(decoded.codePoint)) {
            break;
        }
        end = start;
    }
    return {begin, end};
}

template <typename Predicate>
std::string trimmed(std::string_view text, Predicate isTrimmed) {
    const auto [begin, end] = trimmedBounds(text, isTrimmed);
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(char32_t c) {
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    }
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isWhitespace(char32_t c) {
    return isWhitespaceOrNewline(c) && !isLineBreak(c);
}

std::string trimWhitespace(std::string_view text) {
    return trimmed(text, isWhitespace);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimmed(text, isWhitespaceOrNewline);
}

std::string_view trimmedWhitespaceAndNewlines(std::string_view text) {
    const auto [begin, end] = trimmedBounds(text, isWhitespaceOrNewline);
    return text.substr(begin, end - begin);
}

void trimWhitespaceAndNewlinesInPlace(std::string& text) {
    const auto [begin, end] = trimmedBounds(text, isWhitespaceOrNewline);
    text.resize(end);
    text.erase(0, begin);
}

}  // namespace tovin::text
