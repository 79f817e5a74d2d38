#include "TovinCore/Updates/AppVersion.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

// Any character Unicode counts as a number (digits of every script, fractions, Roman numerals),
// so that such a character ends no run early; only a run of ASCII digits then reads as a value.
bool isNumberCharacter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

std::int64_t leadingNumber(std::string_view piece) {
    std::size_t end = 0;
    while (end < piece.size()) {
        const auto decoded = text::decodeUtf8(piece, end);
        if (!decoded.valid || !isNumberCharacter(decoded.codePoint)) {
            break;
        }
        end += decoded.length;
    }
    const std::string_view run = piece.substr(0, end);
    if (run.empty()) {
        return 0;
    }
    std::int64_t value = 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    for (const char c : run) {
        if (c < '0' || c > '9') {
            return 0;  // a numeral that is not a decimal digit ("½", "٣") reads as nothing
        }
        const int digit = c - '0';
        if (value > (max - digit) / 10) {
            return 0;  // beyond the 64-bit range
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

AppVersion::AppVersion(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) {
            parts_.push_back(leadingNumber(piece));
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
}

bool operator<(const AppVersion& a, const AppVersion& b) {
    const std::size_t count = std::max(a.parts_.size(), b.parts_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t left = i < a.parts_.size() ? a.parts_[i] : 0;
        const std::int64_t right = i < b.parts_.size() ? b.parts_[i] : 0;
        if (left != right) {
            return left < right;
        }
    }
    return false;
}

std::string AppVersion::running() {
    return BuildInfo::main().shortVersion.value_or("0");
}

std::string AppVersion::build() {
    return BuildInfo::main().buildNumber.value_or("0");
}

}  // namespace tovin
