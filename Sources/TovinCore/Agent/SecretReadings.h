#pragma once

#include <cstddef>
#include <string_view>

// How a text may spell one character at a given place, for the secret masker: the character as
// it stands, and every escape that begins there, read as what it stands for. Pure functions of the
// text; each looks at a bounded number of bytes, so reading every place of a text is linear.
namespace tovin::secrets {

struct Reading {
    enum class Kind : unsigned char {
        character,  // `character` is spelled from here to `end`
        nothing,    // what stands here is nothing (a quoted-printable soft line break)
        lineBreak,  // a line's end as a program writes it, to be read as a blank between two
                    // characters: a dump's next offset, a soft line break whose line break was
                    // made a blank or escaped
    };
    Kind kind = Kind::character;
    char32_t character = 0;
    std::size_t end = 0;
};

// The readings at one place: at most `capacity`.
struct Readings {
    static constexpr std::size_t capacity = 12;
    Reading items[capacity];
    std::size_t count = 0;

    void add(Reading reading) {
        if (count < capacity) {
            items[count++] = reading;
        }
    }
    const Reading* begin() const { return items; }
    const Reading* end() const { return items + count; }
};

// Every reading of the text at `at` (below text.size()): the UTF-8 character itself, and where an
// escape begins there, the character it spells:
//  - percent escapes of the character's UTF-8 bytes, encoded once, twice or three times ("%C3",
//    "%25C3", "%2525C3"), either case of hex digits; "+" and an escaped "+" also as a blank (a
//    form's blank, encoded again);
//  - quoted-printable ("=C3=BC"), its soft line break ("=" at a line's end) as nothing;
//  - backslash escapes: JSON's ("\n", "\u00fc", a surrogate pair), Python's and C's ("\'",
//    "\xc3", "\303"; "\xf6" also as the character U+00F6 and "\U0001f600", as `ascii()` writes
//    them), a shell's before any sign ("\ ", "\&"), each also with its backslash escaped again
//    ("\\xc3" inside JSON); a backslash at a line's end (`sed -n l` wraps there) as nothing;
//  - `cat -v`'s bytes beyond ASCII ("M-C", "M-^_") and its escape character ("^[");
//  - a doubled quotation mark ("" or '', as CSV and SQL write one inside a quoted text);
//  - HTML's character references ("&#252;", "&#xFC;", "&uuml;");
//  - the octal bytes of `od -c` ("303 274") and `od -b` ("126 303"), standing apart between
//    blanks;
//  - where a NUL stands beside, two bytes as UTF-16 of either byte order;
//  - a terminal's control sequence ("\e[01;31m"), however its escape character is written, as
//    nothing.
// After a blank or a line break, a dump's offset ("00000010:", "0000020") is read as part of it,
// also where the dump's line breaks were made blanks (a page's text) or escaped (JSON).
void readAt(std::string_view text, std::size_t at, Readings& out);

// Where the next line's bytes may begin when `at` is the gap (two blanks) right after a hex dump
// line's last byte: past the line's text column, its line break and the next line's offset. At most
// `capacity` places, the nearest first; none when the text there is no dump's line end.
struct ColumnEnds {
    static constexpr std::size_t capacity = 4;
    std::size_t items[capacity];
    std::size_t count = 0;
};
void dumpColumnEnds(std::string_view text, std::size_t at, ColumnEnds& out);

// Blanks and line breaks, as a text may put them between the characters it shows.
bool isBlank(char32_t c);

}  // namespace tovin::secrets
