// What keeps secrets out of the trace. Redaction works on the event before it is serialised: the
// fields are walked, a field is masked by its name where that name means a credential, every text
// is masked by the shapes of service keys and by the names that announce a secret inside it, and a
// text that holds JSON is parsed and redacted as JSON. Masking the finished line with patterns
// cannot work: the same secret stands behind one, two or three levels of escaping there, and a
// pattern that runs past a quote breaks the line.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Json/Codec.h"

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

// ---- Addresses ---------------------------------------------------------------------------------

bool endsAuthority(char c) {
    return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '\\' || c == '<' ||
           c == '>' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

// "https://user:pass@host/…" → "https://host/…": the user information of an address is a login.
std::string dropUserInfo(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find("://"); at != std::string_view::npos;
         at = text.find("://", at + 3)) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        std::size_t lastAt = std::string_view::npos;
        while (end < text.size() && !endsAuthority(text[end])) {
            if (text[end] == '@') {
                lastAt = end;
            }
            ++end;
        }
        if (lastAt != std::string_view::npos) {
            out.append(text.substr(copied, start - copied));
            copied = lastAt + 1;
        }
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

// ---- Names -------------------------------------------------------------------------------------

std::vector<std::string> nameWords(std::string_view name) {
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

// How sure a name is to hold a credential. `strong` names (password, client_secret) hold nothing
// else, so any value under them is masked; `weak` ones (access_token, api_key, cookie) hold a
// credential when their value is text: "token": 5 is a count.
enum class Credential { none, weak, strong };

// Where a name stands: a JSON field or header, or a query or form parameter, where a bare "key"
// is the service key (Google's "?key=").
enum class NamePlace { field, parameter };

template <std::size_t N>
bool isAmongWords(std::string_view word, const std::array<std::string_view, N>& words) {
    for (const std::string_view candidate : words) {
        if (word == candidate) {
            return true;
        }
    }
    return false;
}

Credential credentialOf(std::string_view name, NamePlace place) {
    static constexpr std::array<std::string_view, 10> strongWords{
        "password", "passwd",        "passphrase", "passcode",    "secret",
        "verifier", "authorization", "credential", "credentials", "privkey"};
    static constexpr std::array<std::string_view, 6> weakWords{"cookie", "apikey", "auth",
                                                               "bearer", "jwt",    "sessionid"};
    // Words that make "…_key" a credential; "sort_key", "primary_key" and "key" alone (a key
    // press) are not.
    static constexpr std::array<std::string_view, 22> keyQualifiers{
        "api",     "access",  "secret",   "private",      "client",     "auth",
        "session", "signing", "master",   "license",      "licence",    "app",
        "service", "account", "consumer", "subscription", "encryption", "developer",
        "admin",   "ssh",     "deploy",   "shared"};
    // Words that make "…_token" something other than a credential: pagination and counts.
    static constexpr std::array<std::string_view, 22> tokenNonQualifiers{
        "page", "next",   "prev",  "previous", "continuation", "cursor",   "sync",   "max",
        "min",  "total",  "count", "num",      "input",        "output",   "prompt", "completion",
        "stop", "cached", "start", "end",      "special",      "reasoning"};

    // Most names end in none of the words; tell them apart without splitting.
    std::string lowered = lowerAscii(name.substr(name.size() > 16 ? name.size() - 16 : 0));
    const auto endsWith = [&](std::string_view word) { return lowered.ends_with(word); };
    if (!endsWith("key") && !endsWith("token") && !endsWith("word") && !endsWith("wd") &&
        !endsWith("phrase") && !endsWith("code") && !endsWith("secret") && !endsWith("verifier") &&
        !endsWith("authorization") && !endsWith("credential") && !endsWith("credentials") &&
        !endsWith("cookie") && !endsWith("auth") && !endsWith("bearer") && !endsWith("jwt") &&
        !endsWith("sessionid")) {
        return Credential::none;
    }
    const std::vector<std::string> words = nameWords(name);
    if (words.empty()) {
        return Credential::none;
    }
    const std::string_view last = words.back();
    const std::string_view before =
        words.size() > 1 ? std::string_view(words[words.size() - 2]) : std::string_view();
    if (isAmongWords(last, strongWords)) {
        return Credential::strong;
    }
    if (isAmongWords(last, weakWords)) {
        return Credential::weak;
    }
    if (last == "key") {
        if (before.empty()) {
            return place == NamePlace::parameter ? Credential::weak : Credential::none;
        }
        return isAmongWords(before, keyQualifiers) ? Credential::weak : Credential::none;
    }
    if (last == "token") {
        return isAmongWords(before, tokenNonQualifiers) ? Credential::none : Credential::weak;
    }
    return Credential::none;
}

bool isNumberText(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    for (const char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+') {
            return false;
        }
    }
    return true;
}

// Whether a value written after a credential's name in text is masked.
bool masksTextValue(std::string_view value, Credential credential) {
    if (value.empty() || value == Trace::mask || value == "null" || value == "true" ||
        value == "false") {
        return false;
    }
    return credential == Credential::strong || !isNumberText(value);
}

bool nameCharacter(char c) {
    return isAsciiLetterOrDigit(c) || c == '_' || c == '-' || c == '.';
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

// The backslashes right before `at`: the level of escaping of the quote that stands there.
std::size_t backslashesBefore(std::string_view text, std::size_t at, std::size_t floor) {
    std::size_t count = 0;
    while (at > floor + count && text[at - count - 1] == '\\') {
        ++count;
    }
    return count;
}

// Where a quoted value that starts at `start` ends: the next `quote` escaped exactly `level`
// times, or the end of the text when none comes. A quote escaped more belongs to the value.
std::size_t quotedValueEnd(std::string_view text, std::size_t start, char quote,
                           std::size_t level) {
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == quote && backslashesBefore(text, i, start) == level) {
            return i - level;
        }
    }
    return text.size();
}

struct MaskedSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// The value after a credential's name and its separator, at `p`: quoted at the given escape
// level, or an unquoted run; "Authorization: Basic dXNlcjpwYXNz" takes the scheme word along.
MaskedSpan maskedValueAt(std::string_view text, std::size_t p, bool toLineEnd) {
    std::size_t level = 0;
    while (p + level < text.size() && text[p + level] == '\\') {
        ++level;
    }
    if (p + level < text.size() && (text[p + level] == '"' || text[p + level] == '\'')) {
        const std::size_t start = p + level + 1;
        return {start, quotedValueEnd(text, start, text[p + level], level)};
    }
    std::size_t end = p;
    if (toLineEnd) {
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        return {p, end};
    }
    while (end < text.size() && !endsUnquotedValue(text[end])) {
        ++end;
    }
    return {p, end};
}

std::size_t skipBlanks(std::string_view text, std::size_t p) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
        ++p;
    }
    return p;
}

// Masks the values that a credential's name announces inside a text: quoted pairs of JSON that did
// not parse, at any level of escaping ("\"password\": \"…\"", "\\\"api_key\\\":\\\"…\\\""),
// header lines ("Authorization: Basic …" at the start of a line), and query and form parameters
// ("client_secret=…&key=…"). A value that runs to the end of the text ends the masking there.
std::string maskNamedValues(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!nameCharacter(text[i]) || (i > 0 && nameCharacter(text[i - 1]))) {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        std::size_t nameEnd = i;
        while (nameEnd < text.size() && nameCharacter(text[nameEnd])) {
            ++nameEnd;
        }
        const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        i = nameEnd;

        std::optional<MaskedSpan> value;
        Credential credential = Credential::none;
        const char opening = nameStart > 0 ? text[nameStart - 1] : '\0';
        if (opening == '"' || opening == '\'') {
            // A quoted name: the same quote at the same level must close it, then ":" or "=".
            const std::size_t level = backslashesBefore(text, nameStart - 1, 0);
            std::size_t p = nameEnd;
            if (text.compare(p, level, std::string(level, '\\')) != 0 || p + level >= text.size() ||
                text[p + level] != opening) {
                continue;
            }
            p = skipBlanks(text, p + level + 1);
            if (p >= text.size() || (text[p] != ':' && text[p] != '=')) {
                continue;
            }
            credential = credentialOf(name, NamePlace::field);
            if (credential == Credential::none) {
                continue;
            }
            p = skipBlanks(text, p + 1);
            if (p < text.size() && (text[p] == '{' || text[p] == '[')) {
                continue;  // a structured value: its own names decide
            }
            value = maskedValueAt(text, p, false);
        } else if (nameEnd < text.size() && text[nameEnd] == '=') {
            const bool parameterStart = nameStart == 0 || opening == '?' || opening == '&' ||
                                        opening == ';' ||
                                        std::isspace(static_cast<unsigned char>(opening)) != 0;
            credential = credentialOf(name, NamePlace::parameter);
            if (!parameterStart || credential == Credential::none) {
                continue;
            }
            value = maskedValueAt(text, nameEnd + 1, false);
        } else if (nameEnd < text.size() && text[nameEnd] == ':' &&
                   (nameStart == 0 || opening == '\n')) {
            credential = credentialOf(name, NamePlace::field);
            if (credential == Credential::none) {
                continue;
            }
            value = maskedValueAt(text, skipBlanks(text, nameEnd + 1), true);
        }
        if (!value) {
            continue;
        }
        const std::string_view shown = text.substr(value->start, value->end - value->start);
        if (masksTextValue(shown, credential)) {
            out.append(text.substr(copied, value->start - copied));
            out += Trace::mask;
            copied = value->end;
        }
        i = std::max(i, value->end);
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

// ---- Structure ---------------------------------------------------------------------------------

// JSON nested deeper than this inside a text stays text: the walk stays shallow.
constexpr int deepestRedaction = 64;

bool withinRedactionDepth(const Json& value, int depth) {
    if (depth > deepestRedaction) {
        return false;
    }
    if (value.is_structured()) {
        for (const Json& element : value) {
            if (!withinRedactionDepth(element, depth + 1)) {
                return false;
            }
        }
    }
    return true;
}

void redactWalk(Json& value, int depth);

std::string redactText(std::string_view text, int depth) {
    // A text that holds a JSON object or array (a connector's arguments, a request body) is
    // redacted as JSON and written back compact.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[') &&
        depth < deepestRedaction) {
        std::optional<Json> parsed = tryParseJson(text);
        if (parsed && parsed->is_structured() && withinRedactionDepth(*parsed, depth) &&
            codec::allNumbersFinite(*parsed)) {
            redactWalk(*parsed, depth + 1);
            return parsed->dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    }
    return dropUserInfo(maskShapes(maskNamedValues(text)));
}

bool masksFieldValue(const Json& member, Credential credential) {
    if (credential == Credential::none || member.is_null() || member.is_boolean()) {
        return false;
    }
    if (member.is_string()) {
        const auto& text = member.get_ref<const std::string&>();
        return !text.empty() && text != Trace::mask;
    }
    if (member.is_number()) {
        return credential == Credential::strong;
    }
    return true;
}

void redactWalk(Json& value, int depth) {
    if (value.is_string()) {
        value = redactText(value.get_ref<const std::string&>(), depth);
    } else if (value.is_object()) {
        Json redacted = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json& member = it.value();
            if (masksFieldValue(member, credentialOf(it.key(), NamePlace::field))) {
                member = std::string(Trace::mask);
            } else if (depth < deepestRedaction) {
                redactWalk(member, depth + 1);
            } else {
                member = "\u2026";
            }
            redacted[dropUserInfo(maskShapes(it.key()))] = std::move(member);
        }
        value = std::move(redacted);
    } else if (value.is_array()) {
        for (Json& element : value) {
            if (depth < deepestRedaction) {
                redactWalk(element, depth + 1);
            } else {
                element = "\u2026";
            }
        }
    }
}

}  // namespace

bool Trace::isSecretName(std::string_view name) {
    return credentialOf(name, NamePlace::field) != Credential::none;
}

void Trace::redactFields(Json& value) {
    redactWalk(value, 0);
}

std::string Trace::redact(std::string_view text) {
    return redactText(text, 0);
}

}  // namespace tovin
