// What keeps secrets out of the trace. Two passes, because neither alone is enough: masking by
// shape catches keys wherever they stand but only the shapes it knows, and masking by name catches
// any secret (OAuth tokens, client secrets, code verifiers, search keys, passwords) but only where
// a name announces it.

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Trace/Trace.h"

namespace tovin {

namespace {

bool isAsciiLetterOrDigit(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// ---- Masking by shape --------------------------------------------------------------------------

struct KeyShape {
    std::string_view prefix;
    std::size_t minimum;  // allowed characters after the prefix
    bool (*allowed)(char);
};

bool keyCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '_' || c == '-';
}
bool groqCharacter(char c) {
    return isAsciiLetterOrDigit(c);
}
// Bearer credentials are often base64 (standard or URL-safe, with padding), so every base64
// character belongs to one; stopping at "+", "/" or "=" would leave the rest in the clear.
bool bearerCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '/' ||
           c == '=' || c == '~';
}

// Tried in this order at each position.
constexpr std::array<KeyShape, 5> keyShapes{{
    {"sk-", 8, keyCharacter},      // OpenAI-style secret keys
    {"sk-ant-", 8, keyCharacter},  // Anthropic keys
    {"AIza", 20, keyCharacter},    // Google API keys
    {"gsk_", 12, groqCharacter},   // Groq keys
    {"Bearer ", 12, bearerCharacter},
}};

std::string maskShapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t matchEnd = 0;
        for (const KeyShape& shape : keyShapes) {
            if (text.compare(i, shape.prefix.size(), shape.prefix) != 0) {
                continue;
            }
            std::size_t end = i + shape.prefix.size();
            while (end < text.size() && shape.allowed(text[end])) {
                ++end;
            }
            if (end - i - shape.prefix.size() >= shape.minimum) {
                matchEnd = end;
                break;
            }
        }
        if (matchEnd != 0) {
            out += Trace::mask;
            i = matchEnd;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

// ---- Masking by name ---------------------------------------------------------------------------

bool nameCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '_' || c == '-';
}

// "Bearer", "Basic", "Token"…: an authorization scheme word, after which the credential follows a
// space.
bool isSchemeWord(std::string_view word) {
    if (word.empty()) {
        return false;
    }
    for (const char c : word) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool endsUnquotedValue(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '&':
        case '#':
        case ',':
        case ';':
        case '"':
        case '\'':
        case '\\':
        case '}':
        case ']':
        case ')':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

// Where a quoted value that starts at `start` (just after its opening quote) ends: the closing
// quote, or the end of the text. `escapedQuote` is the JSON-in-a-string form \" .
std::size_t quotedValueEnd(std::string_view text, std::size_t start, bool escapedQuote,
                           char quote) {
    std::size_t i = start;
    while (i < text.size()) {
        if (escapedQuote) {
            if (text.compare(i, 2, "\\\"") == 0) {
                return i;
            }
            ++i;
            continue;
        }
        if (text[i] == '\\' && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == quote) {
            return i;
        }
        ++i;
    }
    return text.size();
}

bool skipsMasking(std::string_view value) {
    return value.empty() || value == Trace::mask || value == "null" || value == "true" ||
           value == "false";
}

// Masks every value that follows a secret's name and a ":" or "=": form bodies and query strings
// ("client_secret=…"), JSON that did not parse ("\"password\": \"…\""), JSON inside a string
// ("\\\"api_key\\\": \\\"…\\\""), header lines ("Authorization: Bearer …").
std::string maskNamedValues(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!nameCharacter(text[i]) || (i > 0 && nameCharacter(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t nameEnd = i;
        while (nameEnd < text.size() && nameCharacter(text[nameEnd])) {
            ++nameEnd;
        }
        const std::string_view name = text.substr(i, nameEnd - i);
        i = nameEnd;
        if (!Trace::isSecretName(name)) {
            continue;
        }
        std::size_t p = nameEnd;
        if (text.compare(p, 2, "\\\"") == 0) {
            p += 2;
        } else if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            ++p;
        }
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        if (p >= text.size() || (text[p] != ':' && text[p] != '=')) {
            continue;
        }
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        if (p >= text.size()) {
            break;
        }
        std::size_t valueStart = p;
        std::size_t valueEnd = p;
        if (text.compare(p, 2, "\\\"") == 0) {
            valueStart = p + 2;
            valueEnd = quotedValueEnd(text, valueStart, true, '"');
        } else if (text[p] == '"' || text[p] == '\'') {
            valueStart = p + 1;
            valueEnd = quotedValueEnd(text, valueStart, false, text[p]);
        } else if (text[p] == '{' || text[p] == '[') {
            continue;  // a structured value: its own names decide
        } else {
            while (valueEnd < text.size() && !endsUnquotedValue(text[valueEnd])) {
                ++valueEnd;
            }
            // "Authorization: Basic dXNlcjpwYXNz": the credential follows the scheme word.
            if (valueEnd + 1 < text.size() && text[valueEnd] == ' ' &&
                isSchemeWord(text.substr(valueStart, valueEnd - valueStart)) &&
                !endsUnquotedValue(text[valueEnd + 1])) {
                valueEnd += 1;
                while (valueEnd < text.size() && !endsUnquotedValue(text[valueEnd])) {
                    ++valueEnd;
                }
            }
        }
        const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
        if (!skipsMasking(value)) {
            out.append(text.substr(copied, valueStart - copied));
            out += Trace::mask;
            copied = valueEnd;
        }
        i = valueEnd;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string> words(std::string_view name) {
    std::vector<std::string> found;
    std::string current;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            if (!current.empty()) {
                found.push_back(lowerAscii(current));
                current.clear();
            }
            continue;
        }
        // "apiKey" → api, key; "APIKey" → api, key.
        const bool startsWord =
            !current.empty() && isUpper(c) &&
            (isLower(name[i - 1]) ||
             (i + 1 < name.size() && isLower(name[i + 1]) && isUpper(name[i - 1])));
        if (startsWord) {
            found.push_back(lowerAscii(current));
            current.clear();
        }
        current += c;
    }
    if (!current.empty()) {
        found.push_back(lowerAscii(current));
    }
    return found;
}

}  // namespace

bool Trace::isSecretName(std::string_view name) {
    static constexpr std::array<std::string_view, 12> secretWords{
        "key",      "token",         "secret", "password",   "passwd",      "passphrase",
        "verifier", "authorization", "cookie", "credential", "credentials", "apikey"};
    // Most names end in none of the words; tell them apart without splitting.
    const auto endsWith = [&](std::string_view word) {
        if (name.size() < word.size()) {
            return false;
        }
        const std::string_view tail = name.substr(name.size() - word.size());
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(tail[i])) != word[i]) {
                return false;
            }
        }
        return true;
    };
    bool candidate = false;
    for (const std::string_view word : secretWords) {
        candidate = candidate || endsWith(word);
    }
    if (!candidate) {
        return false;
    }
    const std::vector<std::string> parts = words(name);
    for (const std::string_view word : secretWords) {
        if (!parts.empty() && parts.back() == word) {
            return true;
        }
    }
    return false;
}

void Trace::redactFields(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json& member = it.value();
            if (isSecretName(it.key()) && !member.is_null() && !member.is_boolean()) {
                member = std::string(mask);
            } else {
                redactFields(member);
            }
        }
    } else if (value.is_array()) {
        for (Json& element : value) {
            redactFields(element);
        }
    }
}

std::string Trace::redact(std::string_view text) {
    return maskShapes(maskNamedValues(text));
}

}  // namespace tovin
