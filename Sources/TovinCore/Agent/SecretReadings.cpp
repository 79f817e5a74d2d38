#include "TovinCore/Agent/SecretReadings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "TovinPlatform/Text/HtmlEntities.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::secrets {

namespace {

using Kind = Reading::Kind;

// One byte an escape spells, and where the escape ends.
struct EscapedByte {
    unsigned char byte = 0;
    std::size_t end = 0;
};

// Longer runs of backslashes are read as themselves only: an escape inside eight levels of
// quoting is no spelling a program prints.
constexpr std::size_t kMostBackslashes = 8;
// How far a dump line's text column may reach: the bytes of a line as text (`xxd -c 64`), the
// padding of a short last line, and the bars of `hexdump -C`.
constexpr std::size_t kLongestDumpColumn = 100;
// Percent escapes read through "%25" this many times at most.
constexpr int kMostPercentLevels = 3;

int readingHexDigit(char c) {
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

bool readingOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

bool readingWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Two hex digits at `at`, as a byte.
std::optional<unsigned char> readingHexByte(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) {
        return std::nullopt;
    }
    const int high = readingHexDigit(text[at]);
    const int low = readingHexDigit(text[at + 1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(high * 16 + low);
}

// Three octal digits at `at` (at most 377), as a byte.
std::optional<unsigned char> readingOctalByte(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || text[at] < '0' || text[at] > '3' ||
        !readingOctalDigit(text[at + 1]) || !readingOctalDigit(text[at + 2])) {
        return std::nullopt;
    }
    return static_cast<unsigned char>((text[at] - '0') * 64 + (text[at + 1] - '0') * 8 +
                                      (text[at + 2] - '0'));
}

// The character whose UTF-8 bytes begin with `lead`, its further bytes read by `next` from where
// the one before ended. Bytes that are no UTF-8 read as U+FFFD, as far as the first of them.
template <class Next>
Reading readingAssembled(EscapedByte lead, Next&& next) {
    const unsigned char b = lead.byte;
    const std::size_t wanted = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char bytes[4] = {static_cast<char>(b)};
    std::size_t ends[4] = {lead.end};
    std::size_t count = 1;
    while (count < wanted) {
        const std::optional<EscapedByte> more = next(ends[count - 1]);
        if (!more) {
            break;
        }
        bytes[count] = static_cast<char>(more->byte);
        ends[count] = more->end;
        ++count;
    }
    const text::DecodedChar decoded = text::decodeUtf8(std::string_view(bytes, count), 0);
    return Reading{Kind::character, decoded.codePoint, ends[decoded.length - 1]};
}

// "%C3", "%25C3", "%2525C3": a byte percent-encoded `levels` + 1 times.
std::optional<EscapedByte> readingPercentByte(std::string_view text, std::size_t at, int levels) {
    if (at >= text.size() || text[at] != '%') {
        return std::nullopt;
    }
    std::size_t p = at + 1;
    for (int level = 0; level < levels; ++level) {
        if (p + 2 > text.size() || text[p] != '2' || text[p + 1] != '5') {
            return std::nullopt;
        }
        p += 2;
    }
    const std::optional<unsigned char> byte = readingHexByte(text, p);
    return byte ? std::optional(EscapedByte{*byte, p + 2}) : std::nullopt;
}

// "=C3": a quoted-printable byte.
std::optional<EscapedByte> readingQuotedByte(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '=') {
        return std::nullopt;
    }
    const std::optional<unsigned char> byte = readingHexByte(text, at + 1);
    return byte ? std::optional(EscapedByte{*byte, at + 3}) : std::nullopt;
}

// How many backslashes stand at `at`: 0 when none, or more than a spelling would use.
std::size_t readingBackslashes(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    while (at + count < text.size() && text[at + count] == '\\' && count <= kMostBackslashes) {
        ++count;
    }
    return count > kMostBackslashes ? 0 : count;
}

// "\xc3" or "\303" behind `slashes` backslashes (the letter `x`, or an octal digit).
std::optional<EscapedByte> readingSlashedByte(std::string_view text, std::size_t at,
                                              std::size_t slashes, bool hex) {
    if (readingBackslashes(text, at) != slashes) {
        return std::nullopt;
    }
    const std::size_t p = at + slashes;
    if (hex) {
        if (p >= text.size() || text[p] != 'x') {
            return std::nullopt;
        }
        const std::optional<unsigned char> byte = readingHexByte(text, p + 1);
        return byte ? std::optional(EscapedByte{*byte, p + 3}) : std::nullopt;
    }
    const std::optional<unsigned char> byte = readingOctalByte(text, p);
    return byte ? std::optional(EscapedByte{*byte, p + 3}) : std::nullopt;
}

std::optional<char32_t> readingHexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    char32_t unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = readingHexDigit(text[at + i]);
        if (digit < 0) {
            return std::nullopt;
        }
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
}

// Past a line that `sed -n l` wrapped at `at` (a backslash and a line break, or JSON's escapes of
// both), or `at` itself.
std::size_t readingPastWrap(std::string_view text, std::size_t at) {
    if (text.substr(at, 2) == "\\\n") {
        return at + 2;
    }
    if (text.substr(at, 4) == "\\\\\\n") {
        return at + 4;
    }
    return at;
}

// The escapes a backslash begins at `at`.
void readingBackslash(std::string_view text, std::size_t at, Readings& out) {
    if (at + 1 < text.size() && text[at + 1] == '\\') {
        out.add({Kind::character, U'\\', at + 2});
    }
    const std::size_t slashes = readingBackslashes(text, at);
    const std::size_t p = at + slashes;
    if (slashes == 0 || p >= text.size()) {
        return;
    }
    const auto simple = [&](char32_t c) { out.add({Kind::character, c, p + 1}); };
    switch (text[p]) {
        case '\n':
            // `sed -n l` wraps a long line with a backslash at its end.
            out.add({Kind::nothing, 0, p + 1});
            return;
        case 'U': {
            // Python's escape of a character beyond the first plane.
            const std::optional<char32_t> high = readingHexUnit(text, p + 1);
            const std::optional<char32_t> low = readingHexUnit(text, p + 5);
            if (high && low && *high <= 0x10) {
                out.add({Kind::character, (*high << 16) | *low, p + 9});
            }
            return;
        }
        default:
            break;
    }
    // A shell quotes any sign with a backslash (`printf %q`: "\ ", "\&").
    if (text[p] >= 0x20 && text[p] < 0x7F && !readingWordByte(text[p]) && text[p] != '\\') {
        simple(static_cast<char32_t>(text[p]));
        return;
    }
    switch (text[p]) {
        case 'a':
            simple(U'\a');
            return;
        case 'b':
            simple(U'\b');
            return;
        case 'f':
            simple(U'\f');
            return;
        case 'n':
            simple(U'\n');
            // A wrapped line inside JSON.
            if (slashes == 3) {
                out.add({Kind::nothing, 0, p + 1});
            }
            return;
        case 'r':
            simple(U'\r');
            return;
        case 't':
            simple(U'\t');
            return;
        case 'v':
            simple(U'\v');
            return;
        case 'u': {
            const std::optional<char32_t> unit = readingHexUnit(text, p + 1);
            if (!unit) {
                return;
            }
            // A character beyond the first plane comes as a pair of surrogates.
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                const std::size_t next = p + 5;
                const std::size_t more = readingBackslashes(text, next);
                if (more > 0 && next + more < text.size() && text[next + more] == 'u') {
                    if (const auto low = readingHexUnit(text, next + more + 1);
                        low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        out.add({Kind::character,
                                 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00),
                                 next + more + 5});
                        return;
                    }
                }
            }
            out.add({Kind::character, *unit, p + 5});
            return;
        }
        default:
            break;
    }
    const bool hex = text[p] == 'x';
    if (const auto lead = readingSlashedByte(text, at, slashes, hex)) {
        out.add(readingAssembled(*lead, [&](std::size_t from) {
            return readingSlashedByte(text, hex ? from : readingPastWrap(text, from), slashes, hex);
        }));
        // Python's `ascii()` writes a character below 256 as "\xf6", whatever its bytes.
        if (hex && lead->byte >= 0x80) {
            out.add({Kind::character, lead->byte, lead->end});
        }
    }
}

// "&#246;", "&#xF6;", "&ouml;": a character as HTML writes it.
std::optional<Reading> readingHtmlReference(std::string_view text, std::size_t at) {
    std::size_t p = at + 1;
    if (p < text.size() && text[p] == '#') {
        ++p;
        const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
        p += hex ? 1 : 0;
        std::uint64_t value = 0;
        const std::size_t first = p;
        for (; p < text.size() && p - first < 10; ++p) {
            const int digit = hex                                  ? readingHexDigit(text[p])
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
        return Reading{Kind::character, value <= 0x10FFFF ? static_cast<char32_t>(value) : 0xFFFD,
                       p + 1};
    }
    const std::size_t first = p;
    for (; p < text.size() && p - first < 32 && readingWordByte(text[p]); ++p) {
    }
    if (p == first || p >= text.size() || text[p] != ';') {
        return std::nullopt;
    }
    const std::optional<char32_t> named = text::htmlNamedCharacter(text.substr(first, p - first));
    return named ? std::optional(Reading{Kind::character, *named, p + 1}) : std::nullopt;
}

// `od -c` writes each byte that is no printable ASCII as three octal digits in a field of its
// own: "303 274" for "ü".
bool readingOctalField(std::string_view text, std::size_t at) {
    return (at == 0 || text[at - 1] == ' ') && readingOctalByte(text, at) &&
           (at + 3 == text.size() || text[at + 3] == ' ' || text[at + 3] == '\n');
}

std::optional<EscapedByte> readingOctalFieldByte(std::string_view text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && p - at < 3 && text[p] == ' ') {
        ++p;
    }
    if (p == at || !readingOctalField(text, p)) {
        return std::nullopt;
    }
    return EscapedByte{*readingOctalByte(text, p), p + 3};
}

// "M-C", "M-^I", "M-^?": a byte beyond ASCII as `cat -v` writes it.
std::optional<EscapedByte> readingMetaByte(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || text[at] != 'M' || text[at + 1] != '-') {
        return std::nullopt;
    }
    const char c = text[at + 2];
    if (c == '^' && at + 4 <= text.size()) {
        const char control = text[at + 3];
        if (control == '?') {
            return EscapedByte{0xFF, at + 4};
        }
        if (control >= '@' && control <= '_') {
            return EscapedByte{static_cast<unsigned char>(0x80 + control - '@'), at + 4};
        }
        return std::nullopt;
    }
    if (c >= 0x20 && c < 0x7F) {
        return EscapedByte{static_cast<unsigned char>(0x80 + c), at + 3};
    }
    return std::nullopt;
}

// Where a terminal's control sequence ("\e[01;31m", "\e[K") ends that begins right after its
// escape character at `at`.
std::optional<std::size_t> readingControlSequenceEnd(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '[') {
        return std::nullopt;
    }
    const std::size_t last = std::min(text.size(), at + 32);
    for (std::size_t p = at + 1; p < last; ++p) {
        const auto c = static_cast<unsigned char>(text[p]);
        if (c >= 0x40 && c <= 0x7E) {
            return p + 1;
        }
        if (c < 0x20 || c > 0x3F) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A dump line's offset at `at`: six to sixteen hex (or octal) digits, then a colon (taken) or a
// blank (left for the gap that follows).
std::optional<std::size_t> readingOffsetEnd(std::string_view text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && p - at <= 16 && readingHexDigit(text[p]) >= 0) {
        ++p;
    }
    const std::size_t digits = p - at;
    if (digits < 6 || digits > 16) {
        return std::nullopt;
    }
    if (p < text.size() && text[p] == ':') {
        return p + 1;
    }
    if (p == text.size() || text[p] == ' ') {
        return p;
    }
    return std::nullopt;
}

// Where a line break, or a blank that stands for one, ends at `at`: a blank or line break as it
// is, or JSON's escape of one.
std::optional<std::size_t> readingBreakEnd(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return std::nullopt;
    }
    if (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r') {
        return at + 1;
    }
    const std::size_t slashes = readingBackslashes(text, at);
    if (slashes % 2 == 1 && at + slashes < text.size() &&
        (text[at + slashes] == 'n' || text[at + slashes] == 'r' || text[at + slashes] == 't')) {
        return at + slashes + 1;
    }
    return std::nullopt;
}

}  // namespace

bool isBlank(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

void readAt(std::string_view text, std::size_t at, Readings& out) {
    out.count = 0;
    const text::DecodedChar raw = text::decodeUtf8(text, at);
    out.add({Kind::character, raw.codePoint, at + raw.length});
    switch (text[at]) {
        case '%':
            for (int levels = 0; levels < kMostPercentLevels; ++levels) {
                const std::optional<EscapedByte> lead = readingPercentByte(text, at, levels);
                if (!lead) {
                    continue;
                }
                const Reading read = readingAssembled(*lead, [&](std::size_t from) {
                    return readingPercentByte(text, from, levels);
                });
                out.add(read);
                if (read.character == U'+') {
                    out.add({Kind::character, U' ', read.end});
                }
            }
            break;
        case '+':
            out.add({Kind::character, U' ', at + 1});
            break;
        case '=':
            if (at + 1 < text.size() && text[at + 1] == '\n') {
                out.add({Kind::nothing, 0, at + 2});
            } else if (at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] == '\n') {
                out.add({Kind::nothing, 0, at + 3});
            } else if (const auto lead = readingQuotedByte(text, at)) {
                out.add(readingAssembled(
                    *lead, [&](std::size_t from) { return readingQuotedByte(text, from); }));
            } else if (readingBreakEnd(text, at + 1)) {
                out.add({Kind::lineBreak, 0, at + 1});
            }
            break;
        case '\\':
            readingBackslash(text, at, out);
            break;
        case '&':
            if (const auto reference = readingHtmlReference(text, at)) {
                out.add(*reference);
            }
            break;
        case '0':
        case '1':
        case '2':
        case '3':
            if (readingOctalField(text, at)) {
                out.add(readingAssembled(
                    EscapedByte{*readingOctalByte(text, at), at + 3},
                    [&](std::size_t from) { return readingOctalFieldByte(text, from); }));
            }
            break;
        case 'M':
            if (const auto lead = readingMetaByte(text, at)) {
                out.add(readingAssembled(
                    *lead, [&](std::size_t from) { return readingMetaByte(text, from); }));
            }
            break;
        case '^':
            // `cat -v`'s escape character.
            if (at + 1 < text.size() && text[at + 1] == '[') {
                out.add({Kind::character, 0x1B, at + 2});
            }
            break;
        case '"':
        case '\'':
            // CSV and SQL double a quotation mark inside a quoted text.
            if (at + 1 < text.size() && text[at + 1] == text[at]) {
                out.add({Kind::character, static_cast<char32_t>(text[at]), at + 2});
            }
            break;
        default:
            break;
    }
    // UTF-16 in either byte order, where a NUL stands beside: a character of the first 256 is
    // a byte and a NUL.
    if (at + 1 < text.size()) {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if ((first == 0) != (second == 0)) {
            out.add({Kind::character, first == 0 ? second : first, at + 2});
        }
    }
    // A terminal's colours inside a word (`grep --color=always`) show as nothing.
    for (std::size_t i = 0; i < out.count; ++i) {
        Reading& reading = out.items[i];
        if (reading.kind == Kind::character && reading.character == 0x1B) {
            if (const auto end = readingControlSequenceEnd(text, reading.end)) {
                reading = {Kind::nothing, 0, *end};
            }
        }
    }
    // A dump goes on past a line break (or a blank that stands for one) and the next offset.
    const std::size_t spelled = out.count;
    for (std::size_t i = 0; i < spelled; ++i) {
        if (out.items[i].kind == Kind::character && isBlank(out.items[i].character)) {
            if (const auto offset = readingOffsetEnd(text, out.items[i].end)) {
                out.add({Kind::lineBreak, 0, *offset});
            }
        }
    }
}

void dumpColumnEnds(std::string_view text, std::size_t at, ColumnEnds& out) {
    out.count = 0;
    // Only right after a byte's last digit: inside a run of blanks the search would look over
    // the same column again at every blank.
    if (at == 0 || at + 2 > text.size() || readingHexDigit(text[at - 1]) < 0 || text[at] != ' ' ||
        text[at + 1] != ' ') {
        return;
    }
    const std::size_t last = std::min(text.size(), at + 2 + kLongestDumpColumn);
    for (std::size_t p = at + 2; p < last && out.count < ColumnEnds::capacity; ++p) {
        if (const auto next = readingBreakEnd(text, p)) {
            if (const auto offset = readingOffsetEnd(text, *next)) {
                out.items[out.count++] = *offset;
            }
            p = *next - 1;
        }
    }
}

}  // namespace tovin::secrets
