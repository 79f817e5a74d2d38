#include "TovinPlatform/Text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace tovin::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t utf16Units(const DecodedChar& decoded) {
    return decoded.codePoint > 0xFFFF ? 2 : 1;
}

// Bytes from `offset` on that are all ASCII, read eight at a time: most text is mostly ASCII, and
// this keeps validation and offset walks close to memchr speed on it.
std::size_t asciiRun(std::string_view text, std::size_t offset) {
    std::size_t i = offset;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
        i += 8;
    }
    while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) {
        ++i;
    }
    return i - offset;
}

}  // namespace

DecodedChar decodeUtf8(std::string_view text, std::size_t offset) {
    const auto lead = static_cast<std::uint8_t>(text[offset]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // The ranges of the second byte follow the table of well-formed sequences in the Unicode
    // Standard (chapter 3); they exclude overlong forms, surrogates and values above U+10FFFF, so
    // a sequence stops being a "maximal subpart" exactly where it can no longer become valid.
    std::size_t trailing = 0;
    char32_t codePoint = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t next = offset + 1;
    for (std::size_t k = 0; k < trailing; ++k, ++next) {
        if (next >= text.size()) {
            return {kReplacement, next - offset, false};
        }
        const auto byte = static_cast<std::uint8_t>(text[next]);
        if (byte < low || byte > high) {
            return {kReplacement, next - offset, false};
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, next - offset, true};
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = kReplacement;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isAscii(std::string_view text) {
    return asciiRun(text, 0) == text.size();
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        i += asciiRun(text, i);
        if (i == text.size()) {
            break;
        }
        const DecodedChar decoded = decodeUtf8(text, i);
        if (!decoded.valid) {
            return false;
        }
        i += decoded.length;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = asciiRun(text, i);
        out.append(text.substr(i, run));
        i += run;
        if (i == text.size()) {
            break;
        }
        const DecodedChar decoded = decodeUtf8(text, i);
        if (decoded.valid) {
            out.append(text.substr(i, decoded.length));
        } else {
            appendUtf8(out, kReplacement);
        }
        i += decoded.length;
    }
    return out;
}

std::size_t utf16Length(std::string_view text) {
    return utf16Offset(text, text.size());
}

std::size_t utf16Offset(std::string_view text, std::size_t byteOffset) {
    const std::size_t limit = byteOffset < text.size() ? byteOffset : text.size();
    std::size_t i = 0;
    std::size_t units = 0;
    while (i < limit) {
        const std::size_t run = asciiRun(text.substr(0, limit), i);
        i += run;
        units += run;
        if (i >= limit) {
            break;
        }
        const DecodedChar decoded = decodeUtf8(text, i);
        if (i + decoded.length > limit) {
            break;  // the offset falls inside this character
        }
        i += decoded.length;
        units += utf16Units(decoded);
    }
    return units;
}

std::size_t utf8Offset(std::string_view text, std::size_t utf16Offset) {
    std::size_t i = 0;
    std::size_t units = 0;
    while (i < text.size() && units < utf16Offset) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            ++i;
            ++units;
            continue;
        }
        const DecodedChar decoded = decodeUtf8(text, i);
        if (units + utf16Units(decoded) > utf16Offset) {
            break;  // the offset falls between the halves of a surrogate pair
        }
        i += decoded.length;
        units += utf16Units(decoded);
    }
    return i;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++i;
            continue;
        }
        const DecodedChar decoded = decodeUtf8(text, i);
        if (decoded.codePoint > 0xFFFF) {
            const char32_t v = decoded.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(decoded.codePoint));
        }
        i += decoded.length;
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD there
        }
    }
    return out;
}

}  // namespace tovin::text
