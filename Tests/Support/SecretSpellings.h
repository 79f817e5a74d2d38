#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovin::test {

// A sign-in's value as pages, files, programs and replies write it, each spelling with a name for
// test messages: as typed, in upper and lower case, broken over lines, percent- and form-encoded,
// escaped for JSON (every character as "\uXXXX", a pair of them beyond the first plane), as HTML
// character references (decimal, hexadecimal, named), in hexadecimal (either case) and in base64
// (either alphabet, alone and inside a longer text at each of the three places of a group of
// three bytes).
struct SecretSpelling {
    std::string name;
    std::string text;
};
std::vector<SecretSpelling> secretSpellings(std::string_view value);

// A value with something for every spelling: a non-ASCII letter, a blank, "&", "+" and a double
// quotation mark.
inline constexpr std::string_view awkwardSecret = "T\u00FCr zu&a+b\"9";

}  // namespace tovin::test
