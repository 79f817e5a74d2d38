#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checking, repair and offset arithmetic.
//
// Text in Tovin is UTF-8, but text from outside (web pages, child processes, files, model replies)
// is sometimes broken. Every function here accepts any bytes: an ill-formed sequence is read the
// way the Unicode Standard recommends (and ICU does), as one U+FFFD per maximal ill-formed
// subpart, so "\xE2\x82" (a truncated euro sign) is one replacement character and "\xFF\xFE" two.
// All functions are pure and safe to call from any thread.
namespace tovin::text {

// One character read from UTF-8 text.
struct DecodedChar {
    char32_t codePoint = 0;  // U+FFFD when `valid` is false
    std::size_t length = 0;  // bytes consumed, at least 1
    bool valid = false;
    bool operator==(const DecodedChar&) const = default;
};

// Reads the character that starts at `offset` (which must be below text.size()).
DecodedChar decodeUtf8(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of `codePoint`; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

bool isAscii(std::string_view text);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// `text` with every ill-formed subpart replaced by U+FFFD; well-formed text comes back unchanged.
std::string repairUtf8(std::string_view text);

// The length of `text` in UTF-16 code units (what JavaScript, ICU and the DevTools protocol count).
std::size_t utf16Length(std::string_view text);

// Converts a byte offset into `text` to the matching UTF-16 offset. An offset inside a character
// counts as the start of that character; one past the end counts as the end.
std::size_t utf16Offset(std::string_view text, std::size_t byteOffset);

// Converts a UTF-16 offset to the matching byte offset into `text`. An offset between the two
// halves of a surrogate pair counts as the start of that character; one past the end counts as
// the end.
std::size_t utf8Offset(std::string_view text, std::size_t utf16Offset);

// Conversions to and from UTF-16. Ill-formed UTF-8 becomes U+FFFD; so does an unpaired surrogate
// in UTF-16 (JavaScript strings may hold them).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

}  // namespace tovin::text
