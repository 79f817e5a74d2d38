#include "TovinCore/Agent/TaskSecrets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/HostName.h"
#include "TovinPlatform/Text/HtmlEntities.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

struct SecretRegistry {
    std::mutex mutex;
    std::map<Uuid, std::shared_ptr<TaskSecrets>> sets;
};

SecretRegistry& secretRegistry() {
    static SecretRegistry registry;
    return registry;
}

// How many sets hold a value: while none does, redaction costs one load.
std::atomic<int>& secretSetsHolding() {
    static std::atomic<int> count{0};
    return count;
}

int secretHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool secretWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool secretBase64Byte(char c) {
    return secretWordByte(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// Blanks and line breaks, as a text may put them between the characters it shows.
bool secretBlank(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// One spelling of a character that begins at some place of a text: the character, and where its
// spelling ends.
struct SecretSpelling {
    char32_t character = 0;
    std::size_t end = 0;
};

// The byte a percent escape at `at` spells ("%C3"), or -1.
int secretPercentByte(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || text[at] != '%') {
        return -1;
    }
    const int high = secretHexDigit(text[at + 1]);
    const int low = secretHexDigit(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// "%C3%B6": the character the percent escapes of its UTF-8 bytes spell.
std::optional<SecretSpelling> secretPercent(std::string_view text, std::size_t at) {
    const int lead = secretPercentByte(text, at);
    if (lead < 0) {
        return std::nullopt;
    }
    const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char bytes[4] = {static_cast<char>(lead)};
    std::size_t count = 1;
    for (; count < wanted; ++count) {
        const int next = secretPercentByte(text, at + 3 * count);
        if (next < 0) {
            break;
        }
        bytes[count] = static_cast<char>(next);
    }
    const text::DecodedChar decoded = text::decodeUtf8(std::string_view(bytes, count), 0);
    return SecretSpelling{decoded.codePoint, at + 3 * decoded.length};
}

std::optional<char32_t> secretHexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    char32_t unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = secretHexDigit(text[at + i]);
        if (digit < 0) {
            return std::nullopt;
        }
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
}

// "\n", "\"", "\u00f6", "\ud83d\ude00": a character as JSON escapes it.
std::optional<SecretSpelling> secretJsonEscape(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) {
        return std::nullopt;
    }
    switch (text[at + 1]) {
        case '"':
        case '\\':
        case '/':
            return SecretSpelling{static_cast<char32_t>(text[at + 1]), at + 2};
        case 'b':
            return SecretSpelling{U'\b', at + 2};
        case 'f':
            return SecretSpelling{U'\f', at + 2};
        case 'n':
            return SecretSpelling{U'\n', at + 2};
        case 'r':
            return SecretSpelling{U'\r', at + 2};
        case 't':
            return SecretSpelling{U'\t', at + 2};
        case 'u':
            break;
        default:
            return std::nullopt;
    }
    const std::optional<char32_t> unit = secretHexUnit(text, at + 2);
    if (!unit) {
        return std::nullopt;
    }
    // A character beyond the first plane comes as a pair of surrogates.
    if (*unit >= 0xD800 && *unit <= 0xDBFF && at + 12 <= text.size() && text[at + 6] == '\\' &&
        text[at + 7] == 'u') {
        if (const auto low = secretHexUnit(text, at + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
            return SecretSpelling{0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), at + 12};
        }
    }
    return SecretSpelling{*unit, at + 6};
}

// "&#246;", "&#xF6;", "&ouml;": a character as HTML writes it.
std::optional<SecretSpelling> secretHtmlReference(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    if (p < text.size() && text[p] == '#') {
        ++p;
        const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
        p += hex ? 1 : 0;
        std::uint64_t value = 0;
        const std::size_t first = p;
        for (; p < text.size() && p - first < 10; ++p) {
            const int digit = hex                                  ? secretHexDigit(text[p])
                              : (text[p] >= '0' && text[p] <= '9') ? text[p] - '0'
                                                                   : -1;
            if (digit < 0) {
                break;
            }
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        }
        if (p == first || p >= text.size() || text[p] != ';') {
            return std::nullopt;
        }
        return SecretSpelling{value <= 0x10FFFF ? static_cast<char32_t>(value) : 0xFFFD, p + 1};
    }
    const std::size_t first = p;
    for (; p < text.size() && p - first < 32 && secretWordByte(text[p]); ++p) {
    }
    if (p == first || p >= text.size() || text[p] != ';') {
        return std::nullopt;
    }
    const std::optional<char32_t> named = text::htmlNamedCharacter(text.substr(first, p - first));
    return named ? std::optional(SecretSpelling{*named, p + 1}) : std::nullopt;
}

constexpr std::size_t kSecretSpellingsAt = 2;

// Every spelling of a character that begins at `at`: the character itself, and where the text
// there could be an escape, what the escape stands for. Returns how many.
std::size_t secretSpellings(std::string_view text, std::size_t at,
                            SecretSpelling (&found)[kSecretSpellingsAt]) {
    const text::DecodedChar raw = text::decodeUtf8(text, at);
    found[0] = {raw.codePoint, at + raw.length};
    std::optional<SecretSpelling> escaped;
    switch (text[at]) {
        case '%':
            escaped = secretPercent(text, at);
            break;
        case '+':
            escaped = SecretSpelling{U' ', at + 1};
            break;
        case '\\':
            escaped = secretJsonEscape(text, at);
            break;
        case '&':
            escaped = secretHtmlReference(text, at);
            break;
        default:
            break;
    }
    if (!escaped) {
        return 1;
    }
    found[1] = *escaped;
    return 2;
}

}  // namespace

// One way a value may stand in a text: its characters, and how each of them may be written.
struct SecretMasker::Pattern {
    std::u32string units;    // case-folded when `folds`
    bool folds = false;      // either case of each character
    bool base64 = false;     // "-" and "_" (the address-safe alphabet) stand for "+" and "/"
    bool gaps = false;       // blanks and line breaks may stand between its characters
    bool alone = false;      // only with no ASCII letter or digit right before or after it
    bool widens = false;     // the characters of the same run right before and after go too
    std::size_t weight = 0;  // the value's length: the longer of two values wins
    std::array<bool, 256> begins{};  // the bytes a spelling of it may begin with
};

namespace {

// Matches one pattern at one place of a text, trying every spelling of each character. Two
// spellings begin alike only at an escape's first character, so the search branches only there,
// and places already found to lead nowhere are remembered, which keeps it linear in the part of
// the text it looks at.
class SecretMatch {
  public:
    SecretMatch(std::string_view text, const SecretMasker::Pattern& pattern)
        : text_(text), pattern_(pattern) {}

    // Where a match that begins at `at` ends, if there is one.
    std::optional<std::size_t> from(std::size_t at) {
        failed_.clear();
        trail_.clear();
        branched_ = false;
        return rest(at, 0);
    }

  private:
    std::optional<std::size_t> rest(std::size_t at, std::size_t unit) {
        const std::size_t mark = trail_.size();
        for (;;) {
            if (unit == pattern_.units.size()) {
                return at;
            }
            if (at >= text_.size()) {
                break;
            }
            const std::uint64_t state =
                static_cast<std::uint64_t>(at) * (pattern_.units.size() + 1) + unit;
            if (!failed_.empty() && failed_.contains(state)) {
                break;
            }
            trail_.push_back(state);
            SecretSpelling found[kSecretSpellingsAt];
            const std::size_t count = secretSpellings(text_, at, found);
            // Where the search may go on: after a spelling of the next characters, or after a
            // blank between two of them.
            std::pair<std::size_t, std::size_t> next[kSecretSpellingsAt + 1];
            std::size_t ways = 0;
            std::optional<std::size_t> blank;
            for (std::size_t i = 0; i < count; ++i) {
                if (const std::size_t covered = covers(found[i].character, unit)) {
                    next[ways++] = {found[i].end, unit + covered};
                } else if (pattern_.gaps && unit > 0 && !blank && secretBlank(found[i].character) &&
                           !secretBlank(pattern_.units[unit])) {
                    blank = found[i].end;
                }
            }
            if (blank) {
                next[ways++] = {*blank, unit};
            }
            if (ways == 0) {
                break;
            }
            // Every way but the last is searched apart (each one further into the pattern, so no
            // deeper than the pattern is long); the last one is followed here.
            branched_ = branched_ || ways > 1;
            for (std::size_t i = 0; i + 1 < ways; ++i) {
                if (auto end = rest(next[i].first, next[i].second)) {
                    return end;
                }
            }
            at = next[ways - 1].first;
            unit = next[ways - 1].second;
        }
        if (branched_) {
            failed_.insert(trail_.begin() + static_cast<std::ptrdiff_t>(mark), trail_.end());
        }
        trail_.resize(mark);
        return std::nullopt;
    }

    // How many of the pattern's characters from `unit` on the text's character `c` stands for.
    std::size_t covers(char32_t c, std::size_t unit) const {
        const std::u32string& units = pattern_.units;
        const char32_t wanted = units[unit];
        if (secretBlank(wanted)) {
            return secretBlank(c) ? 1 : 0;
        }
        if (pattern_.base64) {
            c = c == U'-' ? U'+' : c == U'_' ? U'/' : c;
        }
        if (!pattern_.folds || c < 0x80) {
            if (pattern_.folds && c >= U'A' && c <= U'Z') {
                c = c - U'A' + U'a';
            }
            return c == wanted ? 1 : 0;
        }
        const std::u32string folded = text::caseFoldedCharacter(c);
        return units.compare(unit, folded.size(), folded) == 0 ? folded.size() : 0;
    }

    std::string_view text_;
    const SecretMasker::Pattern& pattern_;
    std::unordered_set<std::uint64_t> failed_;
    std::vector<std::uint64_t> trail_;
    bool branched_ = false;
};

void secretMarkBegins(SecretMasker::Pattern& pattern, char32_t c) {
    std::string bytes;
    text::appendUtf8(bytes, c);
    pattern.begins[static_cast<unsigned char>(bytes.front())] = true;
}

// The bytes a spelling of `pattern` may begin with, given the value's own first character.
void secretFindBegins(SecretMasker::Pattern& pattern, char32_t first) {
    // An escape may spell any character.
    for (const char c : {'%', '\\', '&'}) {
        pattern.begins[static_cast<unsigned char>(c)] = true;
    }
    const char32_t wanted = pattern.units.front();
    if (secretBlank(wanted)) {
        for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'+', char32_t{0x85},
                           char32_t{0xA0}, char32_t{0x1680}, char32_t{0x2000}, char32_t{0x3000}}) {
            secretMarkBegins(pattern, c);
        }
        return;
    }
    std::vector<char32_t> firsts = {wanted, first};
    if (pattern.folds) {
        for (char32_t each : {wanted, first}) {
            const std::vector<char32_t> variants = text::caseVariants(each);
            firsts.insert(firsts.end(), variants.begin(), variants.end());
        }
    }
    if (pattern.base64) {
        firsts.push_back(wanted == U'+' ? U'-' : wanted == U'/' ? U'_' : wanted);
    }
    for (char32_t c : firsts) {
        secretMarkBegins(pattern, c);
        // Bytes that are no UTF-8 are read as U+FFFD, whichever they are.
        if (c == 0xFFFD) {
            for (std::size_t byte = 0x80; byte < pattern.begins.size(); ++byte) {
                pattern.begins[byte] = true;
            }
        }
    }
}

void secretApplyToJson(Json& value, const SecretMasker& masker, int depth) {
    if (depth > 1024) {
        return;
    }
    if (value.is_string()) {
        value = masker.mask(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        Json masked = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json member = std::move(it.value());
            secretApplyToJson(member, masker, depth + 1);
            masked[masker.mask(it.key())] = std::move(member);
        }
        value = std::move(masked);
    } else if (value.is_array()) {
        for (Json& element : value) {
            secretApplyToJson(element, masker, depth + 1);
        }
    }
}

std::shared_ptr<TaskSecrets> secretsFor(std::optional<Uuid> task) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return nullptr;
    }
    if (!task) {
        task = TaskScope::id();
    }
    return task ? TaskSecrets::find(*task) : nullptr;
}

std::string secretSiteFolded(std::string_view site) {
    return text::lowercased(text::trimWhitespaceAndNewlines(site));
}

std::string secretOriginHost(std::string_view origin) {
    const auto url = Url::parse(origin);
    return url && !url->host().empty() ? text::canonicalHost(url->host()) : std::string();
}

}  // namespace

SecretMasker::SecretMasker(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (value.empty()) {
            continue;
        }
        const bool brief = value.size() < TaskSecrets::shortestAnywhere;
        const char32_t first = text::decodeUtf8(value, 0).codePoint;
        const auto add = [&](Pattern pattern) {
            pattern.weight = value.size();
            pattern.alone = brief;
            pattern.gaps = !brief;
            if (!pattern.units.empty()) {
                secretFindBegins(pattern, first);
                patterns_.push_back(std::move(pattern));
            }
        };
        // As typed, in either case.
        Pattern typed;
        typed.folds = true;
        for (std::size_t at = 0; at < value.size();) {
            const text::DecodedChar each = text::decodeUtf8(value, at);
            typed.units += text::caseFoldedCharacter(each.codePoint);
            at += each.length;
        }
        add(std::move(typed));
        // Its bytes in hexadecimal, either case.
        Pattern hex;
        hex.folds = true;
        for (const char byte : value) {
            constexpr std::string_view digits = "0123456789abcdef";
            hex.units += digits[static_cast<unsigned char>(byte) >> 4];
            hex.units += digits[static_cast<unsigned char>(byte) & 15];
        }
        add(std::move(hex));
        // In base64, either alphabet. A short value only as a whole text; a longer one also
        // within a longer text, where it begins at any of the three places of a group of three
        // bytes and is written differently at each: what is written by its bytes alone.
        if (brief) {
            Pattern whole;
            whole.base64 = true;
            for (const char c : text::base64Encode(value)) {
                whole.units += static_cast<char32_t>(c);
            }
            add(std::move(whole));
            continue;
        }
        for (std::size_t offset = 0; offset < 3; ++offset) {
            const std::string encoded =
                text::base64Encode(std::string(offset, '\0') + value + std::string(2, '\0'));
            const std::size_t from = (8 * offset + 5) / 6;
            const std::size_t to = (8 * (offset + value.size())) / 6;
            Pattern core;
            core.base64 = true;
            core.widens = true;
            for (std::size_t at = from; at < to; ++at) {
                core.units += static_cast<char32_t>(encoded[at]);
            }
            add(std::move(core));
        }
    }
    // The longer of two overlapping values wins.
    std::stable_sort(patterns_.begin(), patterns_.end(),
                     [](const Pattern& a, const Pattern& b) { return a.weight > b.weight; });
    for (const Pattern& pattern : patterns_) {
        for (std::size_t byte = 0; byte < begins_.size(); ++byte) {
            begins_[byte] = begins_[byte] || pattern.begins[byte];
        }
    }
}

SecretMasker::~SecretMasker() = default;

bool SecretMasker::empty() const {
    return patterns_.empty();
}

std::string SecretMasker::mask(std::string_view text) const {
    if (patterns_.empty() || text.empty()) {
        return std::string(text);
    }
    std::vector<SecretMatch> matches;
    matches.reserve(patterns_.size());
    for (const Pattern& pattern : patterns_) {
        matches.emplace_back(text, pattern);
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::optional<std::size_t> end;
        std::size_t start = at;
        if (begins_[byte]) {
            for (std::size_t p = 0; p < patterns_.size() && !end; ++p) {
                const Pattern& pattern = patterns_[p];
                if (!pattern.begins[byte]) {
                    continue;
                }
                end = matches[p].from(at);
                if (end && pattern.alone &&
                    ((at > 0 && secretWordByte(text[at - 1])) ||
                     (*end < text.size() && secretWordByte(text[*end])))) {
                    end.reset();
                }
                if (end && pattern.widens) {
                    // The characters that hold a few of its bits beside bits of their neighbours.
                    if (start > copied && secretBase64Byte(text[start - 1])) {
                        --start;
                    }
                    if (*end < text.size() && secretBase64Byte(text[*end])) {
                        ++*end;
                    }
                    while (*end < text.size() && text[*end] == '=') {
                        ++*end;
                    }
                }
            }
        }
        if (!end) {
            ++at;
            continue;
        }
        if (out.empty()) {
            out.reserve(text.size());
        }
        out.append(text.substr(copied, start - copied));
        out.append(TaskSecrets::mask);
        at = *end;
        copied = at;
    }
    if (copied == 0) {
        return std::string(text);
    }
    out.append(text.substr(copied));
    return out;
}

void SecretMasker::mask(Json& value) const {
    if (!patterns_.empty()) {
        secretApplyToJson(value, *this, 0);
    }
}

std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values) {
    if (values.empty() || text.empty()) {
        return std::string(text);
    }
    return SecretMasker(values).mask(text);
}

std::shared_ptr<TaskSecrets> TaskSecrets::of(const Uuid& task) {
    SecretRegistry& registry = secretRegistry();
    std::lock_guard lock(registry.mutex);
    std::shared_ptr<TaskSecrets>& set = registry.sets[task];
    if (!set) {
        set = std::make_shared<TaskSecrets>();
    }
    return set;
}

std::shared_ptr<TaskSecrets> TaskSecrets::find(const Uuid& task) {
    SecretRegistry& registry = secretRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sets.find(task);
    return found == registry.sets.end() ? nullptr : found->second;
}

void TaskSecrets::forget(const Uuid& task) {
    std::shared_ptr<TaskSecrets> gone;
    {
        SecretRegistry& registry = secretRegistry();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.sets.find(task);
        if (found == registry.sets.end()) {
            return;
        }
        gone = std::move(found->second);
        registry.sets.erase(found);
    }
    std::lock_guard lock(gone->mutex_);
    if (!gone->values_.empty()) {
        secretSetsHolding().fetch_sub(1, std::memory_order_acq_rel);
        gone->values_.clear();
        gone->masker_.reset();
    }
}

std::string TaskSecrets::redact(std::string_view text, std::optional<Uuid> task) {
    const auto set = secretsFor(task);
    return set ? set->apply(text) : std::string(text);
}

void TaskSecrets::redact(Json& value, std::optional<Uuid> task) {
    if (const auto set = secretsFor(task)) {
        set->apply(value);
    }
}

std::vector<ChatTurn> TaskSecrets::redacted(std::vector<ChatTurn> turns) {
    const auto set = secretsFor(std::nullopt);
    if (!set) {
        return turns;
    }
    const std::shared_ptr<const SecretMasker> masker = set->masker();
    if (!masker) {
        return turns;
    }
    for (ChatTurn& turn : turns) {
        turn.content = masker->mask(turn.content);
    }
    return turns;
}

std::vector<AgentMessage> TaskSecrets::redacted(const std::vector<AgentMessage>& messages) {
    const auto set = secretsFor(std::nullopt);
    if (!set) {
        return messages;
    }
    const std::shared_ptr<const SecretMasker> masker = set->masker();
    if (!masker) {
        return messages;
    }
    const auto mask = [&](const std::string& text) { return masker->mask(text); };
    std::vector<AgentMessage> out;
    out.reserve(messages.size());
    for (const AgentMessage& message : messages) {
        if (const auto* system = message.as<AgentMessage::System>()) {
            out.push_back(AgentMessage::system(mask(system->text)));
        } else if (const auto* user = message.as<AgentMessage::User>()) {
            out.push_back(AgentMessage::user(mask(user->text)));
        } else if (const auto* tool = message.as<AgentMessage::Tool>()) {
            out.push_back(AgentMessage::tool(tool->id, mask(tool->content)));
        } else {
            AgentMessage::Assistant turn = std::get<AgentMessage::Assistant>(message.value());
            if (turn.text) {
                turn.text = mask(*turn.text);
            }
            for (ToolCall& call : turn.calls) {
                call.arguments = mask(call.arguments);
            }
            out.emplace_back(std::move(turn));
        }
    }
    return out;
}

std::vector<std::string> TaskSecrets::everyTasksValues() {
    std::vector<std::shared_ptr<TaskSecrets>> sets;
    {
        SecretRegistry& registry = secretRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, set] : registry.sets) {
            sets.push_back(set);
        }
    }
    std::vector<std::string> values;
    for (const auto& set : sets) {
        for (std::string& value : set->values()) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::string TaskSecrets::redactAll(std::string_view text) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return std::string(text);
    }
    return maskSecretValues(text, everyTasksValues());
}

void TaskSecrets::redactAll(Json& value) {
    if (secretSetsHolding().load(std::memory_order_acquire) == 0) {
        return;
    }
    SecretMasker(everyTasksValues()).mask(value);
}

void TaskSecrets::add(std::string_view value) {
    if (value.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (std::find(values_.begin(), values_.end(), value) != values_.end()) {
        return;
    }
    if (values_.empty()) {
        secretSetsHolding().fetch_add(1, std::memory_order_acq_rel);
    }
    values_.emplace_back(value);
    masker_ = std::make_shared<const SecretMasker>(values_);
}

bool TaskSecrets::empty() const {
    std::lock_guard lock(mutex_);
    return values_.empty();
}

std::vector<std::string> TaskSecrets::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::shared_ptr<const SecretMasker> TaskSecrets::masker() const {
    std::lock_guard lock(mutex_);
    return masker_;
}

std::string TaskSecrets::apply(std::string_view text) const {
    const std::shared_ptr<const SecretMasker> held = masker();
    return held ? held->mask(text) : std::string(text);
}

void TaskSecrets::apply(Json& value) const {
    if (const std::shared_ptr<const SecretMasker> held = masker()) {
        held->mask(value);
    }
}

void TaskSecrets::remember(SignIn signIn) {
    std::lock_guard lock(mutex_);
    signIns_.erase(std::remove(signIns_.begin(), signIns_.end(), signIn), signIns_.end());
    signIns_.push_back(std::move(signIn));
}

std::optional<std::string> TaskSecrets::otherOrigin(std::string_view site,
                                                    std::string_view origin) const {
    const std::string name = secretSiteFolded(site);
    const std::string host = secretOriginHost(origin);
    std::lock_guard lock(mutex_);
    for (auto it = signIns_.rbegin(); it != signIns_.rend(); ++it) {
        if (it->origin == origin) {
            continue;
        }
        const bool sameSite = !name.empty() && secretSiteFolded(it->site) == name;
        const bool sameHost = !host.empty() && secretOriginHost(it->origin) == host;
        if (sameSite || sameHost) {
            return it->origin;
        }
    }
    return std::nullopt;
}

}  // namespace tovin
