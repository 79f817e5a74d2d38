#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Masks a set of values in texts, each one as "•••" wherever it stands in any of the ways a page,
// a file, a program's output or a reply may spell it:
//  - as typed, in either case with full case folding both ways ("STRASSE" for "Straße", and
//    "Straße" for "Strasse"; "ﬁ" and "fi"), composed or decomposed ("u" and a combining
//    diaeresis for "ü"), with invisible characters (soft hyphens, zero-width spaces and joiners,
//    word joiners, byte order marks) or a terminal's colours (`grep --color=always`) anywhere
//    between its characters, and, for a value of six bytes or more, with blanks or line breaks
//    between them (a text that joins lines, a page that breaks a word, `od -c`'s spaced
//    characters);
//  - each character as itself or escaped, in any mixture: percent-encoded once or more (either
//    case of hex digits), "+" for a blank, quoted-printable, JSON's escapes, Python's and C's
//    escapes ("\xc3", "\303", also inside JSON; `ascii()`'s "\xf6" and "\U0001f600"), a shell's
//    backslash before a sign (`printf %q`), `sed -n l`'s wrapped lines, `cat -v`'s "M-C",
//    doubled quotation marks (CSV, SQL), HTML's character references, the octal bytes of `od -c`
//    and `od -b`, UTF-16 in either byte order (see secrets::readAt);
//  - its bytes in hexadecimal, either case, also as a dump lays them out (`xxd`, `hexdump -C`:
//    blanks between the bytes, and over a line's end, its text column and the next line's
//    offset), with separators or "0x" between them (`xxd -i`, "56:c3"), in words of two or four
//    bytes written last byte first (`hexdump`, `od -x`, `xxd -e`: the words that hold its first
//    and last bytes go too), and its UTF-16 bytes likewise; where a dump shows it, the text column
//    of the lines it stands on goes too;
//  - in base64, the standard alphabet or the address-safe one: a short value as a whole text, a
//    longer one also within a longer text (a user name and password together), where it may
//    begin at any of the three places of a group of three bytes; the characters that hold its
//    bits there go, with the one on each side that holds some of them.
// Where two values' spellings overlap, everything either covers goes, as one mask.
//
// The search reads the text once, from the start: every place where a spelling may go on is
// carried forward together (an automaton's states, never a backtracking search), so the time it
// takes is linear in the text's size for values of a given length, whatever the text holds. The
// spellings of all values that share their rules make one tree, so a place where any of them may
// begin is one state, not one per value: the time grows little with the number of values.
//
// Made once for a set of values, then used from any thread for any number of texts.
class SecretMasker {
  public:
    struct Pattern;

    explicit SecretMasker(const std::vector<std::string>& values);
    ~SecretMasker();
    SecretMasker(const SecretMasker&) = delete;
    SecretMasker& operator=(const SecretMasker&) = delete;

    bool empty() const;
    std::string mask(std::string_view text) const;
    // Every text and key of `value`, at any depth.
    void mask(Json& value) const;

  private:
    class Search;
    struct Family;
    struct Node;

    void addPattern(Pattern pattern);
    std::uint32_t addNode(std::uint32_t family, std::uint32_t depth);
    // The node `unit` leads to from `node`, or none.
    std::optional<std::uint32_t> child(std::uint32_t node, char32_t unit) const;

    // Every pattern of one family (the same flags) is a path of its family's tree from its root:
    // one search of the tree follows all of them at once, however many values there are.
    std::vector<Family> families_;
    std::vector<Node> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
    std::array<bool, 256> begins_{};
    // The families a spelling may begin at each byte: starts_[startsAt_[b]] to
    // starts_[startsAt_[b + 1]].
    std::vector<std::uint32_t> starts_;
    std::array<std::uint32_t, 257> startsAt_{};
};

// `text` with every value of `values` masked as SecretMasker masks them.
std::string maskSecretValues(std::string_view text, const std::vector<std::string>& values);

}  // namespace tovin
