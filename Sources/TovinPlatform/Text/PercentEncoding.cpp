#include "TovinPlatform/Text/PercentEncoding.h"

#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

constexpr std::string_view kUnreservedMarks = "-._~";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

PercentEncodeSet::PercentEncodeSet(std::string_view extra, bool spaceAsPlus)
    : spaceAsPlus_(spaceAsPlus) {
    for (unsigned char c = '0'; c <= '9'; ++c) {
        allowed_.set(c);
    }
    for (unsigned char c = 'A'; c <= 'Z'; ++c) {
        allowed_.set(c);
        allowed_.set(c - 'A' + 'a');
    }
    for (const char c : extra) {
        if (static_cast<unsigned char>(c) < 128) {
            allowed_.set(static_cast<unsigned char>(c));
        }
    }
}

PercentEncodeSet PercentEncodeSet::unreserved() {
    return PercentEncodeSet(kUnreservedMarks);
}

PercentEncodeSet PercentEncodeSet::urlPath() {
    return PercentEncodeSet("-._~!$&'()*+,;=:@/");
}

PercentEncodeSet PercentEncodeSet::urlPathSegment() {
    return PercentEncodeSet("-._~!$&'()*+,;=:@");
}

PercentEncodeSet PercentEncodeSet::urlQueryValue() {
    return PercentEncodeSet("-._~!$'()*,;:@/?");
}

PercentEncodeSet PercentEncodeSet::formUrlencoded() {
    return PercentEncodeSet("*-._", true);
}

std::string percentEncode(std::string_view text, const PercentEncodeSet& allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (allowed.allows(byte)) {
            out.push_back(c);
        } else if (byte == ' ' && allowed.spaceAsPlus()) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    if (!isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tovin::text
