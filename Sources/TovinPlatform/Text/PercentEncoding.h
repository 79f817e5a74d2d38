#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

// Percent-encoding for URLs and form bodies. Safe to call from any thread.
namespace tovin::text {

// The ASCII characters left as they are; every other byte (each byte of a non-ASCII character's
// UTF-8 form included) is written as "%" and two upper-case hex digits.
class PercentEncodeSet {
  public:
    // Letters, digits and "-._~": safe anywhere in a URL (RFC 3986 "unreserved").
    static PercentEncodeSet unreserved();
    // What a path may hold: unreserved, "!$&'()*+,;=", ":", "@" and "/" (RFC 3986 "pchar" and
    // the separator), for a whole path.
    static PercentEncodeSet urlPath();
    // A path segment: as urlPath, but "/" is encoded too.
    static PercentEncodeSet urlPathSegment();
    // One name or value inside a query: unreserved and "!$'()*,;:@/?"; the separators "&", "="
    // and "+" (which servers read as a space), "#" and everything else are encoded.
    static PercentEncodeSet urlQueryValue();
    // application/x-www-form-urlencoded (the URL Standard): letters, digits and "*-._" stay, a
    // space becomes "+", everything else is encoded.
    static PercentEncodeSet formUrlencoded();

    // Letters, digits and the ASCII characters in `extra`.
    explicit PercentEncodeSet(std::string_view extra, bool spaceAsPlus = false);

    bool allows(unsigned char c) const { return c < 128 && allowed_.test(c); }
    bool spaceAsPlus() const { return spaceAsPlus_; }

  private:
    std::bitset<128> allowed_;
    bool spaceAsPlus_ = false;
};

std::string percentEncode(std::string_view text, const PercentEncodeSet& allowed);

// `text` with every "%XX" (hex digits in either case) turned back into its byte, and with
// `plusAsSpace` every "+" into a space (for form bodies). Nothing when a "%" is not followed by
// two hex digits, or when the decoded bytes are not well-formed UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace = false);

}  // namespace tovin::text
