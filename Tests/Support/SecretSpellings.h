#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovin::test {

// A sign-in's value as pages, files, programs and replies write it, each spelling with a name for
// test messages: as typed, in upper and lower case, decomposed, with invisible characters between
// its characters, broken over lines, percent- and form-encoded (once and twice), quoted-printable
// (also over a soft line break), escaped for JSON (every character as "\uXXXX", a pair of them
// beyond the first plane), as Python's bytes and C's octal escapes write it, as HTML character
// references (decimal, hexadecimal, named), in hexadecimal (either case), in base64 (either
// alphabet, alone and inside a longer text at each of the three places of a group of three bytes),
// and in the dumps of `xxd`, `hexdump -C` and `od -c` of a file that holds it among other bytes,
// over two of their lines.
struct SecretSpelling {
    std::string name;
    std::string text;
    // The text is the value alone; otherwise other bytes stand around it (a longer base64 text,
    // a dump's offsets and other bytes), and a mask may take some of them.
    bool whole = true;
};
std::vector<SecretSpelling> secretSpellings(std::string_view value);

// What programs a command may run print of a file that holds `value` (made by the programs
// themselves: `printf %q`, `cat -v` and `cat -A`, `sed -n l` wrapping a line inside it, the word
// dumps of `hexdump`, `od -x` and `xxd -e`, `od -b`, `xxd -i`, hex with colons,
// `grep --color=always` colouring its middle, CSV's and SQL's doubled quotes, Python's `ascii()`,
// and the file in UTF-16 of either byte order shown by `cat` and by `hexdump -C`), none `whole`.
std::vector<SecretSpelling> programSpellings(std::string_view value);

// One value in ASCII and one beyond it ("ö", and "ß" that folds to two letters), each with a
// blank, "&", "+" and both quotation marks.
inline constexpr std::string_view programSecrets[] = {"Voltia Gate&+\"'26x",
                                                      "V\u00F61tia Stra\u00DFe&+\"'26"};

// Whether `masked` still shows any of `value`: four of its characters in a row, or four of its
// bytes in hexadecimal, once blanks, line breaks, NULs (UTF-16) and a terminal's colours are taken
// out and the case is let go.
bool showsAnyOf(std::string_view masked, std::string_view value);

// A value with something for every spelling: a non-ASCII letter, a blank, "&", "+" and a double
// quotation mark.
inline constexpr std::string_view awkwardSecret = "T\u00FCr zu&a+b\"9";

}  // namespace tovin::test
