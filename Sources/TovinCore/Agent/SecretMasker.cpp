#include "TovinCore/Agent/SecretMasker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "TovinCore/Agent/SecretReadings.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CaselessMatch.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

// One way a value may stand in a text: its characters, and how each of them may be written.
struct SecretMasker::Pattern {
    std::u32string units;  // caseless (see text::caselessCharacters) when `folds`
    bool folds = false;    // either case, either normalization form of each character
    bool ascii = false;    // every unit is ASCII: no other character stands for one
    bool base64 = false;   // "-" and "_" (the address-safe alphabet) stand for "+" and "/"
    bool gaps = false;     // blanks, line breaks and a dump's line ends may stand between units
    bool alone = false;    // only with no ASCII letter or digit right before or after it
    bool widens = false;   // the characters of the same run right before and after go too
    bool dumps = false;    // a spaced match takes the rest of its last line (a dump's column)
    std::array<bool, 256> begins{};  // the bytes a spelling of it may begin with
};

namespace {

bool maskerWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool maskerBase64Byte(char c) {
    return maskerWordByte(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// A byte that spells only itself: printable ASCII that begins no escape and is no blank.
bool maskerPlainByte(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F && byte != '%' && byte != '+' && byte != '=' &&
           byte != '\\' && byte != '&' && byte != '3';
}

// How far a dump's line may reach past the last byte of a value it shows.
constexpr std::size_t kMaskerDumpLine = 400;

// One place where a spelling of a pattern may go on: the text's byte `at`, the pattern's unit
// (as an index among all patterns' units) and where the spelling began.
struct MaskerThread {
    std::size_t at = 0;
    std::uint32_t state = 0;
    std::size_t start = 0;
};

// Orders the pending places so that the heap's front is the nearest, and of two on one place and
// state, the one that began first.
bool maskerLater(const MaskerThread& a, const MaskerThread& b) {
    return std::tie(a.at, a.state, a.start) > std::tie(b.at, b.state, b.start);
}

void maskerMarkBegins(SecretMasker::Pattern& pattern, char32_t c) {
    std::string bytes;
    text::appendUtf8(bytes, c);
    pattern.begins[static_cast<unsigned char>(bytes.front())] = true;
    // Bytes that are no UTF-8 are read as U+FFFD, whichever they are.
    if (c == 0xFFFD) {
        for (std::size_t byte = 0x80; byte < pattern.begins.size(); ++byte) {
            pattern.begins[byte] = true;
        }
    }
}

// The bytes a spelling of `pattern` may begin with, given what its value may begin with.
void maskerFindBegins(SecretMasker::Pattern& pattern, std::vector<char32_t> firsts) {
    // An escape may spell any character.
    for (const char c : {'%', '\\', '&', '='}) {
        pattern.begins[static_cast<unsigned char>(c)] = true;
    }
    const char32_t wanted = pattern.units.front();
    if (secrets::isBlank(wanted)) {
        for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'+', char32_t{0x85},
                           char32_t{0xA0}, char32_t{0x1680}, char32_t{0x2000}, char32_t{0x3000}}) {
            maskerMarkBegins(pattern, c);
        }
        return;
    }
    firsts.push_back(wanted);
    if (pattern.folds) {
        const std::vector<char32_t> plain = firsts;
        for (const char32_t each : plain) {
            const std::vector<char32_t> variants = text::caseVariants(each);
            firsts.insert(firsts.end(), variants.begin(), variants.end());
        }
    }
    if (pattern.base64) {
        firsts.push_back(wanted == U'+' ? U'-' : wanted == U'/' ? U'_' : wanted);
    }
    for (const char32_t c : firsts) {
        maskerMarkBegins(pattern, c);
        // `od -c` writes a character beyond ASCII as the octal fields of its bytes.
        if (c >= 0x80) {
            pattern.begins[static_cast<unsigned char>('3')] = true;
        }
    }
}

// Where the line that holds `at` ends, when it ends within a dump line's reach: at its line
// break, or inside JSON at the escape that stands for one.
std::optional<std::size_t> maskerLineEnd(std::string_view text, std::size_t at) {
    const std::size_t last = std::min(text.size(), at + kMaskerDumpLine);
    const std::size_t raw = text.substr(0, last).find('\n', at);
    if (raw != std::string_view::npos) {
        return raw;
    }
    if (last == text.size()) {
        return last;
    }
    for (std::size_t p = at; p < last; ++p) {
        if (text[p] != '\\') {
            continue;
        }
        std::size_t slashes = 0;
        while (p + slashes < last && text[p + slashes] == '\\') {
            ++slashes;
        }
        if (slashes % 2 == 1 && p + slashes < last && text[p + slashes] == 'n') {
            return p + slashes - 1;
        }
        p += slashes - 1;
    }
    return std::nullopt;
}

void maskerApplyToJson(Json& value, const SecretMasker& masker, int depth) {
    if (depth > 1024) {
        return;
    }
    if (value.is_string()) {
        value = masker.mask(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        Json masked = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            Json member = std::move(it.value());
            maskerApplyToJson(member, masker, depth + 1);
            masked[masker.mask(it.key())] = std::move(member);
        }
        value = std::move(masked);
    } else if (value.is_array()) {
        for (Json& element : value) {
            maskerApplyToJson(element, masker, depth + 1);
        }
    }
}

}  // namespace

SecretMasker::SecretMasker(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (value.empty()) {
            continue;
        }
        const bool brief = value.size() < TaskSecrets::shortestAnywhere;
        const std::vector<char32_t> firsts = text::canonicalFirstCharacters(value);
        const auto add = [&](Pattern pattern, const std::vector<char32_t>& begin) {
            if (pattern.units.empty()) {
                return;
            }
            pattern.alone = brief;
            pattern.gaps = !brief;
            pattern.ascii = std::all_of(pattern.units.begin(), pattern.units.end(),
                                        [](char32_t c) { return c < 0x80; });
            maskerFindBegins(pattern, begin);
            patterns_.push_back(std::move(pattern));
        };
        // As typed, in either case and either form.
        Pattern typed;
        typed.folds = true;
        typed.units = text::caselessCharacters(value);
        add(std::move(typed), firsts);
        // Its bytes, composed, decomposed or as typed.
        std::vector<std::string> forms = {value, text::composed(value), text::decomposed(value)};
        std::sort(forms.begin(), forms.end());
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
        for (const std::string& form : forms) {
            // In hexadecimal, either case, also in a dump.
            Pattern hex;
            hex.folds = true;
            hex.dumps = true;
            for (const char byte : form) {
                constexpr std::string_view digits = "0123456789abcdef";
                hex.units += digits[static_cast<unsigned char>(byte) >> 4];
                hex.units += digits[static_cast<unsigned char>(byte) & 15];
            }
            add(std::move(hex), {});
            // In base64, either alphabet. A short value only as a whole text; a longer one also
            // within a longer text, where it begins at any of the three places of a group of
            // three bytes and is written differently at each: what is written by its bytes alone.
            if (brief) {
                Pattern whole;
                whole.base64 = true;
                for (const char c : text::base64Encode(form)) {
                    whole.units += static_cast<char32_t>(c);
                }
                add(std::move(whole), {});
                continue;
            }
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const std::string encoded =
                    text::base64Encode(std::string(offset, '\0') + form + std::string(2, '\0'));
                const std::size_t from = (8 * offset + 5) / 6;
                const std::size_t to = (8 * (offset + form.size())) / 6;
                Pattern core;
                core.base64 = true;
                core.widens = true;
                for (std::size_t at = from; at < to; ++at) {
                    core.units += static_cast<char32_t>(encoded[at]);
                }
                add(std::move(core), {});
            }
        }
    }
    std::size_t states = 0;
    for (const Pattern& pattern : patterns_) {
        firstState_.push_back(states);
        states += pattern.units.size();
    }
    for (std::size_t byte = 0; byte < begins_.size(); ++byte) {
        startsAt_[byte] = static_cast<std::uint32_t>(starts_.size());
        for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
            if (patterns_[p].begins[byte]) {
                starts_.push_back(p);
                begins_[byte] = true;
            }
        }
    }
    startsAt_[begins_.size()] = static_cast<std::uint32_t>(starts_.size());
    owner_.reserve(states);
    for (std::uint32_t p = 0; p < patterns_.size(); ++p) {
        owner_.insert(owner_.end(), patterns_[p].units.size(), p);
    }
}

SecretMasker::~SecretMasker() = default;

bool SecretMasker::empty() const {
    return patterns_.empty();
}

// One search of one text. The places where a spelling may go on wait in order of their byte: a
// list for the next byte (most characters are one byte), a heap for places further on (escapes,
// a dump's line ends). At each byte, of two places in the same state the one that began first
// covers the other, so a byte holds at most one place per state.
class SecretMasker::Search {
  public:
    Search(const SecretMasker& masker, std::string_view text) : masker_(masker), text_(text) {}

    // Every span a spelling covers, in no order.
    std::vector<std::pair<std::size_t, std::size_t>> run() {
        const std::size_t size = text_.size();
        for (std::size_t at = 0; at < size; ++at) {
            if (soon_.empty()) {
                const std::size_t until = pending_.empty() ? size : pending_.front().at;
                while (at < until && !masker_.begins_[static_cast<unsigned char>(text_[at])]) {
                    ++at;
                }
                if (at == size) {
                    break;
                }
            }
            step(at);
        }
        return std::move(found_);
    }

  private:
    void step(std::size_t at) {
        at_ = at;
        here_.swap(soon_);
        soon_.clear();
        while (!pending_.empty() && pending_.front().at == at) {
            std::pop_heap(pending_.begin(), pending_.end(), maskerLater);
            here_.push_back(pending_.back());
            pending_.pop_back();
        }
        if (here_.size() > 1) {
            std::sort(here_.begin(), here_.end(), [](const MaskerThread& a, const MaskerThread& b) {
                return std::tie(a.state, a.start) < std::tie(b.state, b.start);
            });
            here_.erase(std::unique(here_.begin(), here_.end(),
                                    [](const MaskerThread& a, const MaskerThread& b) {
                                        return a.state == b.state;
                                    }),
                        here_.end());
        }
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (masker_.begins_[byte]) {
            const bool afterWord = at > 0 && maskerWordByte(text_[at - 1]);
            for (std::uint32_t i = masker_.startsAt_[byte]; i < masker_.startsAt_[byte + 1]; ++i) {
                const std::uint32_t p = masker_.starts_[i];
                if (!(masker_.patterns_[p].alone && afterWord)) {
                    here_.push_back({at, static_cast<std::uint32_t>(masker_.firstState_[p]), at});
                }
            }
        }
        if (here_.empty()) {
            return;
        }
        if (maskerPlainByte(byte)) {
            readings_.count = 0;
            readings_.add({secrets::Reading::Kind::character, byte, at + 1});
        } else {
            secrets::readAt(text_, at, readings_);
        }
        columns_.reset();
        for (const MaskerThread& thread : here_) {
            advance(thread, byte == ' ');
        }
    }

    void advance(const MaskerThread& thread, bool blank) {
        const std::uint32_t owner = masker_.owner_[thread.state];
        const Pattern& pattern = masker_.patterns_[owner];
        const std::size_t first = masker_.firstState_[owner];
        const std::size_t unit = thread.state - first;
        const auto goOn = [&](std::size_t end, std::size_t next) {
            const MaskerThread later{end, static_cast<std::uint32_t>(first + next), thread.start};
            if (end == at_ + 1) {
                soon_.push_back(later);
            } else {
                pending_.push_back(later);
                std::push_heap(pending_.begin(), pending_.end(), maskerLater);
            }
        };
        for (const secrets::Reading& reading : readings_) {
            switch (reading.kind) {
                case secrets::Reading::Kind::character: {
                    if (unit > 0 && text::isDefaultIgnorable(reading.character)) {
                        goOn(reading.end, unit);
                        break;
                    }
                    if (const std::size_t covered = covers(pattern, unit, reading.character)) {
                        if (unit + covered == pattern.units.size()) {
                            complete(pattern, thread.start, reading.end);
                        } else {
                            goOn(reading.end, unit + covered);
                        }
                    } else if (pattern.gaps && unit > 0 && secrets::isBlank(reading.character) &&
                               !secrets::isBlank(pattern.units[unit])) {
                        goOn(reading.end, unit);
                    }
                    break;
                }
                case secrets::Reading::Kind::nothing:
                    if (unit > 0) {
                        goOn(reading.end, unit);
                    }
                    break;
                case secrets::Reading::Kind::lineBreak:
                    if (pattern.gaps && unit > 0) {
                        goOn(reading.end, unit);
                    }
                    break;
            }
        }
        if (blank && pattern.dumps && pattern.gaps && unit > 0) {
            if (!columns_) {
                secrets::dumpColumnEnds(text_, at_, columns_.emplace());
            }
            for (std::size_t i = 0; i < columns_->count; ++i) {
                goOn(columns_->items[i], unit);
            }
        }
    }

    void complete(const Pattern& pattern, std::size_t start, std::size_t end) {
        const std::size_t size = text_.size();
        if (pattern.alone && end < size && maskerWordByte(text_[end])) {
            return;
        }
        if (pattern.widens) {
            // The characters that hold a few of its bits beside bits of their neighbours.
            if (start > 0 && maskerBase64Byte(text_[start - 1])) {
                --start;
            }
            if (end < size && maskerBase64Byte(text_[end])) {
                ++end;
            }
            while (end < size && text_[end] == '=') {
                ++end;
            }
        }
        if (pattern.dumps && end - start > pattern.units.size()) {
            // A dump shows the bytes again in the text column of the lines they are on.
            if (const auto lineEnd = maskerLineEnd(text_, end)) {
                end = *lineEnd;
            }
        }
        found_.emplace_back(start, end);
    }

    // How many of the pattern's units from `unit` on the text's character `c` stands for.
    std::size_t covers(const Pattern& pattern, std::size_t unit, char32_t c) {
        const char32_t wanted = pattern.units[unit];
        if (secrets::isBlank(wanted)) {
            return secrets::isBlank(c) ? 1 : 0;
        }
        if (pattern.base64) {
            c = c == U'-' ? U'+' : c == U'_' ? U'/' : c;
        }
        if (c < 0x80) {
            if (pattern.folds && c >= U'A' && c <= U'Z') {
                c = c - U'A' + U'a';
            }
            return c == wanted ? 1 : 0;
        }
        if (pattern.ascii || !pattern.folds) {
            return c == wanted ? 1 : 0;
        }
        const std::u32string& caseless = caselessOf(c);
        if (caseless.empty() || pattern.units.compare(unit, caseless.size(), caseless) != 0) {
            return 0;
        }
        return caseless.size();
    }

    // text::caselessCharacters, kept for the characters this text repeats.
    const std::u32string& caselessOf(char32_t c) {
        if (!caseless_) {
            caseless_.emplace();
        }
        auto& [key, value] = (*caseless_)[c % caseless_->size()];
        if (key != c || value.empty()) {
            key = c;
            value = text::caselessCharacters(c);
        }
        return value;
    }

    const SecretMasker& masker_;
    const std::string_view text_;
    std::size_t at_ = 0;
    std::vector<MaskerThread> pending_;  // a heap, nearest first
    std::vector<MaskerThread> soon_;     // the places at the next byte
    std::vector<MaskerThread> here_;     // the places at the byte read now
    std::vector<std::pair<std::size_t, std::size_t>> found_;
    secrets::Readings readings_;
    std::optional<secrets::ColumnEnds> columns_;
    std::optional<std::array<std::pair<char32_t, std::u32string>, 32>> caseless_;
};

std::string SecretMasker::mask(std::string_view text) const {
    if (patterns_.empty() || text.empty()) {
        return std::string(text);
    }
    std::vector<std::pair<std::size_t, std::size_t>> found = Search(*this, text).run();
    if (found.empty()) {
        return std::string(text);
    }
    // Where spellings overlap, everything either covers goes, as one mask.
    std::sort(found.begin(), found.end());
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < found.size();) {
        const std::size_t start = found[i].first;
        std::size_t end = found[i].second;
        for (++i; i < found.size() && found[i].first < end; ++i) {
            end = std::max(end, found[i].second);
        }
        out.append(text.substr(copied, start - copied));
        out.append(TaskSecrets::mask);
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

void SecretMasker::mask(Json& value) const {
    if (!patterns_.empty()) {
        maskerApplyToJson(value, *this, 0);
    }
}

std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values) {
    if (values.empty() || text.empty()) {
        return std::string(text);
    }
    return SecretMasker(values).mask(text);
}

}  // namespace tovin
