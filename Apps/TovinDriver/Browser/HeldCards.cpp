#include "Browser/HeldCards.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/CardNumber.h"
#include "TovinPlatform/Text/PercentEncoding.h"

namespace tovin::driver {

namespace {

// Runs of Base64 (either alphabet) at least this long are read as what they may hide.
constexpr std::size_t kBase64Run = 12;
// A request's text is read this far: a card goes in a form's fields, not after megabytes.
constexpr std::size_t kReadBytes = 256 * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits of a text made of digits, blanks and dashes only; empty otherwise.
std::string digitsOnly(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (isDigit(c)) {
            digits += c;
        } else if (c != ' ' && c != '-' && c != '\t') {
            return {};
        }
    }
    return digits;
}

bool namesSecurityCode(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word :
         {"cvc", "cvv", "csc", "cvn", "security code", "card code", "prüfnummer", "sicherheitscode",
          "cryptogramme", "codice di sicurezza", "código de seguridad", "codigo de seguridad"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A character of Base64's body in either alphabet; its "=" padding ends a run.
bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '+' || c == '/' ||
           c == '-' || c == '_';
}

// The ways a request's text may be read: as written, percent-decoded, and each long run of
// Base64 in either decoded.
std::vector<std::string> readings(std::string_view text) {
    std::vector<std::string> out{std::string(text)};
    if (std::optional<std::string> decoded = text::percentDecode(text, true)) {
        out.push_back(std::move(*decoded));
    }
    const std::size_t plain = out.size();
    for (std::size_t r = 0; r < plain; ++r) {
        const std::string source = out[r];
        for (std::size_t i = 0; i < source.size();) {
            if (!isBase64Char(source[i])) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < source.size() && isBase64Char(source[end])) {
                ++end;
            }
            if (end - i >= kBase64Run) {
                std::string run = source.substr(i, end - i);
                std::replace(run.begin(), run.end(), '-', '+');
                std::replace(run.begin(), run.end(), '_', '/');
                run.append((4 - run.size() % 4) % 4, '=');
                if (std::optional<Bytes> bytes = text::base64Decode(run)) {
                    out.emplace_back(bytes->begin(), bytes->end());
                }
            }
            i = end;
        }
    }
    return out;
}

// `text` without the blanks, dashes and dots a page may group a number with.
std::string ungrouped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '-' && c != '.' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// `code` stands in `text` as a number of its own (no digit right before or after it).
bool standsAlone(std::string_view text, std::string_view code) {
    for (std::size_t at = text.find(code); at != std::string_view::npos;
         at = text.find(code, at + 1)) {
        const bool before = at > 0 && isDigit(text[at - 1]);
        const bool after = at + code.size() < text.size() && isDigit(text[at + code.size()]);
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool HeldCards::note(std::string_view typed, std::string_view fieldName) {
    const std::string digits = digitsOnly(typed);
    std::lock_guard lock(mutex_);
    auto keep = [](std::vector<std::string>& kept, const std::string& value) {
        if (std::find(kept.begin(), kept.end(), value) != kept.end()) {
            return false;
        }
        kept.push_back(value);
        return true;
    };
    if (text::isCardNumber(digits)) {
        return keep(numbers_, digits);
    }
    if ((digits.size() == 3 || digits.size() == 4) && namesSecurityCode(fieldName)) {
        return keep(codes_, digits);
    }
    return false;
}

bool HeldCards::empty() const {
    std::lock_guard lock(mutex_);
    return numbers_.empty() && codes_.empty();
}

bool HeldCards::carried(std::string_view url, std::string_view body) const {
    std::vector<std::string> numbers;
    std::vector<std::string> codes;
    {
        std::lock_guard lock(mutex_);
        numbers = numbers_;
        codes = codes_;
    }
    return carries(url, body, numbers, codes);
}

bool HeldCards::carries(std::string_view url, std::string_view body,
                        const std::vector<std::string>& numbers,
                        const std::vector<std::string>& codes) {
    if (numbers.empty() && codes.empty()) {
        return false;
    }
    std::string text(url.substr(0, kReadBytes));
    text += '\n';
    text += body.substr(0, kReadBytes);
    for (const std::string& reading : readings(text)) {
        const std::string flat = ungrouped(reading);
        for (const std::string& number : numbers) {
            if (flat.find(number) != std::string::npos) {
                return true;
            }
        }
        for (const std::string& code : codes) {
            if (standsAlone(reading, code)) {
                return true;
            }
        }
    }
    return false;
}

bool HeldCards::watching(const std::string& session) {
    std::lock_guard lock(mutex_);
    return !sessions_.insert(session).second;
}

void HeldCards::hold(Held held) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(held));
}

std::vector<HeldCards::Held> HeldCards::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::vector<HeldCards::Held> HeldCards::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(held_, {});
}

}  // namespace tovin::driver
