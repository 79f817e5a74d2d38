#include "TovinCore/Agent/SecretMasker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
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
    bool base64 = false;   // "-" and "_" (the address-safe alphabet) stand for "+" and "/"
    bool gaps = false;     // blanks, line breaks and a dump's line ends may stand between units
    bool alone = false;    // only with no ASCII letter or digit right before or after it
    bool widens = false;   // the characters of the same run right before and after go too
    bool dumps = false;    // a spaced match takes the rest of its last line (a dump's column)
    bool hex = false;      // bytes in hexadecimal: "0x", ":", "-", "," or "." may stand between
    // Bytes shown as words of this many bytes, each written last byte first (`od -x`): the
    // words just before and after, which hold the value's first and last bytes, go too.
    std::uint8_t words = 0;
    std::array<bool, 256> begins{};  // the bytes a spelling of it may begin with

    auto flags() const { return std::tie(folds, base64, gaps, alone, widens, dumps, hex, words); }
};

// The patterns that share their flags, as one tree of their units.
struct SecretMasker::Family {
    Pattern flags;  // `units` unused
    std::uint32_t root = 0;
};

struct SecretMasker::Node {
    std::uint32_t family = 0;
    std::uint32_t depth = 0;  // units from the root
    bool ends = false;        // a pattern's last unit
    bool leads = false;       // some unit goes on from here
    bool leadsPlain = false;  // some unit other than a blank goes on from here
};

namespace {

bool maskerWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool maskerBase64Byte(char c) {
    return maskerWordByte(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

// A byte that spells only itself: printable ASCII that begins no escape, no doubled quotation
// mark, no `cat -v` escape ("M-", "^["), no octal field (`od -b`) and is no blank.
bool maskerPlainByte(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F && byte != '%' && byte != '+' && byte != '=' &&
           byte != '\\' && byte != '&' && (byte < '0' || byte > '3') && byte != '"' &&
           byte != '\'' && byte != 'M' && byte != '^';
}

// How far a dump's line may reach past the last byte of a value it shows.
constexpr std::size_t kMaskerDumpLine = 400;

// One place where a spelling may go on: the text's byte `at`, the node of a family's tree the
// spelling has reached, and where it began.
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
    // In UTF-16, either byte order: a NUL before or after a character of the first 256.
    if (c < 0x10000) {
        pattern.begins[c & 0xFF] = true;
        pattern.begins[c >> 8] = true;
    }
}

// The characters beyond ASCII whose caseless form is more than one character ("ß" gives "ss",
// "ﬁ" gives "fi", "é" gives "e" and a mark), by the first of them: a value's spelling may begin
// with one of them where the value begins with that first character.
const std::unordered_multimap<char32_t, char32_t>& maskerExpansions() {
    static const std::unordered_multimap<char32_t, char32_t> expansions = [] {
        std::unordered_multimap<char32_t, char32_t> found;
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000) {
                continue;
            }
            const std::u32string caseless = text::caselessCharacters(c);
            if (caseless.size() > 1) {
                found.emplace(caseless.front(), c);
            }
        }
        return found;
    }();
    return expansions;
}

// The bytes a spelling of `pattern` may begin with, given what its value may begin with.
void maskerFindBegins(SecretMasker::Pattern& pattern, std::vector<char32_t> firsts) {
    // An escape may spell any character (and so may an octal field of `od -b`, which the search
    // begins at after a blank).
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
            const auto [from, to] = maskerExpansions().equal_range(each);
            for (auto it = from; it != to; ++it) {
                firsts.push_back(it->second);
            }
        }
    }
    if (pattern.base64) {
        firsts.push_back(wanted == U'+' ? U'-' : wanted == U'/' ? U'_' : wanted);
    }
    for (const char32_t c : firsts) {
        maskerMarkBegins(pattern, c);
        if (c == U'"' || c == U'\'') {
            pattern.begins[static_cast<unsigned char>(c)] = true;
        }
        // `cat -v` writes a byte beyond ASCII as "M-" and the byte less 128.
        if (c >= 0x80) {
            pattern.begins[static_cast<unsigned char>('M')] = true;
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

std::u32string maskerHexUnits(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::u32string units;
    for (const char byte : bytes) {
        units += digits[static_cast<unsigned char>(byte) >> 4];
        units += digits[static_cast<unsigned char>(byte) & 15];
    }
    return units;
}

// `value` in UTF-16, either byte order.
std::string maskerUtf16(std::string_view value, bool bigEndian) {
    std::string out;
    const auto unit = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    for (std::size_t at = 0; at < value.size();) {
        const text::DecodedChar each = text::decodeUtf8(value, at);
        at += each.length;
        if (each.codePoint >= 0x10000) {
            const char32_t v = each.codePoint - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(each.codePoint);
        }
    }
    return out;
}

// The whole words of `size` bytes that a dump of 16-bit or 32-bit words (`od -x`, `hexdump`,
// `xxd -e`) shows of `bytes` when they begin `offset` bytes into a word: each last byte first.
std::string maskerSwappedWords(std::string_view bytes, std::size_t size, std::size_t offset) {
    std::string out;
    for (std::size_t word = (size - offset) % size; word + size <= bytes.size(); word += size) {
        for (std::size_t i = size; i-- > 0;) {
            out += bytes[word + i];
        }
    }
    return out;
}

}  // namespace

std::uint32_t SecretMasker::addNode(std::uint32_t family, std::uint32_t depth) {
    nodes_.push_back(Node{family, depth});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::optional<std::uint32_t> SecretMasker::child(std::uint32_t node, char32_t unit) const {
    const auto found = edges_.find((std::uint64_t{node} << 21) | unit);
    if (found == edges_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void SecretMasker::addPattern(Pattern pattern) {
    auto family = std::find_if(families_.begin(), families_.end(), [&](const Family& each) {
        return each.flags.flags() == pattern.flags();
    });
    if (family == families_.end()) {
        Family made;
        made.flags = pattern;
        made.flags.units.clear();
        made.flags.begins = {};
        made.root = addNode(static_cast<std::uint32_t>(families_.size()), 0);
        families_.push_back(std::move(made));
        family = std::prev(families_.end());
    }
    for (std::size_t byte = 0; byte < pattern.begins.size(); ++byte) {
        family->flags.begins[byte] = family->flags.begins[byte] || pattern.begins[byte];
    }
    const auto index = static_cast<std::uint32_t>(family - families_.begin());
    std::uint32_t node = family->root;
    for (char32_t unit : pattern.units) {
        // Any blank of the text stands for any blank of the value.
        unit = secrets::isBlank(unit) ? U' ' : unit;
        nodes_[node].leads = true;
        nodes_[node].leadsPlain = nodes_[node].leadsPlain || unit != U' ';
        const std::uint64_t key = (std::uint64_t{node} << 21) | unit;
        if (const auto found = edges_.find(key); found != edges_.end()) {
            node = found->second;
            continue;
        }
        const std::uint32_t made = addNode(index, nodes_[node].depth + 1);
        edges_.emplace(key, made);
        node = made;
    }
    nodes_[node].ends = true;
}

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
            maskerFindBegins(pattern, begin);
            addPattern(std::move(pattern));
        };
        // As typed, in either case and either form.
        Pattern typed;
        typed.folds = true;
        typed.units = text::caselessCharacters(value);
        add(std::move(typed), firsts);
        // Its bytes, composed, decomposed or as typed, and in UTF-16.
        std::vector<std::string> forms = {value, text::composed(value), text::decomposed(value)};
        std::sort(forms.begin(), forms.end());
        forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
        const std::size_t plainForms = forms.size();
        forms.push_back(maskerUtf16(text::composed(value), false));
        forms.push_back(maskerUtf16(text::composed(value), true));
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const std::string& form = forms[f];
            // In hexadecimal, either case, also in a dump or with its bytes set apart.
            Pattern hex;
            hex.folds = true;
            hex.dumps = true;
            hex.hex = true;
            hex.units = maskerHexUnits(form);
            add(std::move(hex), {});
            if (f >= plainForms) {
                continue;
            }
            // In a dump of words, where it may begin at any byte of a word; a short value
            // leaves too few whole words to tell.
            if (!brief) {
                for (const std::uint8_t size : {2, 4}) {
                    for (std::size_t offset = 0; offset < size; ++offset) {
                        const std::string swapped = maskerSwappedWords(form, size, offset);
                        if (swapped.size() < 4) {
                            continue;
                        }
                        Pattern words;
                        words.folds = true;
                        words.dumps = true;
                        words.hex = true;
                        words.words = size;
                        words.units = maskerHexUnits(swapped);
                        add(std::move(words), {});
                    }
                }
            }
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
    for (std::size_t byte = 0; byte < begins_.size(); ++byte) {
        startsAt_[byte] = static_cast<std::uint32_t>(starts_.size());
        for (std::uint32_t f = 0; f < families_.size(); ++f) {
            if (families_[f].flags.begins[byte]) {
                starts_.push_back(f);
                begins_[byte] = true;
            }
        }
    }
    startsAt_[begins_.size()] = static_cast<std::uint32_t>(starts_.size());
    for (const char digit : {'0', '1', '2', '3'}) {
        begins_[static_cast<unsigned char>(digit)] = !families_.empty();
    }
}

SecretMasker::~SecretMasker() = default;

bool SecretMasker::empty() const {
    return families_.empty();
}

// One search of one text. The places where a spelling may go on wait in order of their byte: a
// list for the next byte (most characters are one byte), a heap for places further on (escapes,
// a dump's line ends). At each byte, of two places in the same state the one that began first
// covers the other, so a byte holds at most one place per state; a state is a node of a family's
// tree, shared by all the values whose spellings begin alike.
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
        if (byte >= '0' && byte <= '3' && (at == 0 || text_[at - 1] == ' ')) {
            // An octal field of `od -b` may spell any character.
            for (const Family& family : masker_.families_) {
                here_.push_back({at, family.root, at});
            }
        } else if (masker_.begins_[byte]) {
            const bool afterWord = at > 0 && maskerWordByte(text_[at - 1]);
            // A dump's whole word begins after a blank.
            const bool afterBlank = at == 0 || text_[at - 1] == ' ';
            for (std::uint32_t i = masker_.startsAt_[byte]; i < masker_.startsAt_[byte + 1]; ++i) {
                const Family& family = masker_.families_[masker_.starts_[i]];
                if (!(family.flags.alone && afterWord) && (family.flags.words == 0 || afterBlank)) {
                    here_.push_back({at, family.root, at});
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
        const Node& node = masker_.nodes_[thread.state];
        const Pattern& flags = masker_.families_[node.family].flags;
        const bool begun = node.depth > 0;
        const auto goOn = [&](std::size_t end, std::uint32_t state) {
            const MaskerThread later{end, state, thread.start};
            if (end == at_ + 1) {
                soon_.push_back(later);
            } else {
                pending_.push_back(later);
                std::push_heap(pending_.begin(), pending_.end(), maskerLater);
            }
        };
        // Between two bytes in hexadecimal: a separator, or the "0x" of the next byte.
        const bool betweenBytes = flags.hex && begun && node.depth % 2 == 0;
        for (const secrets::Reading& reading : readings_) {
            switch (reading.kind) {
                case secrets::Reading::Kind::character: {
                    const char32_t c = reading.character;
                    if (begun && text::isDefaultIgnorable(c)) {
                        goOn(reading.end, thread.state);
                        break;
                    }
                    if (const auto next = follow(flags, thread.state, c)) {
                        const Node& reached = masker_.nodes_[*next];
                        if (reached.ends) {
                            complete(flags, reached.depth, thread.start, reading.end);
                        }
                        if (reached.leads) {
                            goOn(reading.end, *next);
                        }
                    } else if (flags.gaps && begun && secrets::isBlank(c) && node.leadsPlain) {
                        goOn(reading.end, thread.state);
                    }
                    if (betweenBytes) {
                        if (c == U':' || c == U'-' || c == U',' || c == U'.' ||
                            secrets::isBlank(c)) {
                            goOn(reading.end, thread.state);
                        } else if (c == U'0' && reading.end < text_.size() &&
                                   (text_[reading.end] == 'x' || text_[reading.end] == 'X')) {
                            goOn(reading.end + 1, thread.state);
                        }
                    }
                    break;
                }
                case secrets::Reading::Kind::nothing:
                    if (begun) {
                        goOn(reading.end, thread.state);
                    }
                    break;
                case secrets::Reading::Kind::lineBreak:
                    if (flags.gaps && begun) {
                        goOn(reading.end, thread.state);
                    }
                    break;
            }
        }
        if (blank && flags.dumps && flags.gaps && begun) {
            if (!columns_) {
                secrets::dumpColumnEnds(text_, at_, columns_.emplace());
            }
            for (std::size_t i = 0; i < columns_->count; ++i) {
                goOn(columns_->items[i], thread.state);
            }
        }
    }

    void complete(const Pattern& flags, std::size_t depth, std::size_t start, std::size_t end) {
        const std::size_t size = text_.size();
        if (flags.alone && end < size && maskerWordByte(text_[end])) {
            return;
        }
        if (flags.widens) {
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
        if (flags.words > 0) {
            // The words that hold its first and last bytes beside other bytes.
            const std::size_t digits = 2 * std::size_t{flags.words};
            const auto isWord = [&](std::size_t from) {
                return from + digits <= size &&
                       std::all_of(
                           text_.begin() + static_cast<std::ptrdiff_t>(from),
                           text_.begin() + static_cast<std::ptrdiff_t>(from + digits),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
            };
            if (start > digits && text_[start - 1] == ' ' && isWord(start - 1 - digits) &&
                (start - 1 - digits == 0 || text_[start - 2 - digits] == ' ')) {
                start -= digits + 1;
            }
            if (end + 1 < size && text_[end] == ' ' && isWord(end + 1) &&
                (end + 1 + digits == size ||
                 !std::isxdigit(static_cast<unsigned char>(text_[end + 1 + digits])))) {
                end += digits + 1;
            }
        }
        if (flags.dumps && end - start > depth &&
            text_.substr(start, end - start).find_first_of(" \n") != std::string_view::npos) {
            // A dump shows the bytes again in the text column of the lines they are on. Bytes
            // set apart by signs alone ("56:c3") stand in a line of prose more often.
            if (const auto lineEnd = maskerLineEnd(text_, end)) {
                end = *lineEnd;
            }
        }
        found_.emplace_back(start, end);
    }

    // The node that the text's character `c` leads to from `state`, or none.
    std::optional<std::uint32_t> follow(const Pattern& flags, std::uint32_t state, char32_t c) {
        if (secrets::isBlank(c)) {
            return masker_.child(state, U' ');
        }
        if (flags.base64) {
            c = c == U'-' ? U'+' : c == U'_' ? U'/' : c;
        }
        if (c < 0x80 || !flags.folds) {
            if (flags.folds && c >= U'A' && c <= U'Z') {
                c = c - U'A' + U'a';
            }
            return masker_.child(state, c);
        }
        // "ß" stands for "ss" and "ﬁ" for "fi", as the value's own caseless form has them.
        const std::u32string& caseless = caselessOf(c);
        if (caseless.empty()) {
            return std::nullopt;
        }
        std::optional<std::uint32_t> node = state;
        for (const char32_t unit : caseless) {
            node = masker_.child(*node, secrets::isBlank(unit) ? U' ' : unit);
            if (!node) {
                return std::nullopt;
            }
        }
        return node;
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
    if (families_.empty() || text.empty()) {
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
    if (!families_.empty()) {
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
