#pragma once

#include <string>
#include <string_view>

// Folding text for matching words whatever their case, accents or width, independent of the
// person's locale: "Löschen" and "LOSCHEN" fold alike, and so do full-width "ＳＥＮＤ" and "send".
// Ill-formed UTF-8 is read as U+FFFD. Safe to call from any thread.
namespace tovin::text {

struct FoldOptions {
    // Full Unicode case folding: "ß" gives "ss", "Σ" and "ς" give "σ".
    bool caseInsensitive = false;
    // Every non-spacing combining mark dropped after canonical decomposition: "é" gives "e".
    bool diacriticInsensitive = false;
    // Compatibility decomposition: full-width and half-width forms, ligatures and the like give
    // their ordinary letters ("ＡＢ" gives "AB", "ﬁ" gives "fi").
    bool widthInsensitive = false;
};

// `text` folded as `options` say, then recomposed (NFC), so what remains compares as written.
std::string folded(std::string_view text, FoldOptions options);

}  // namespace tovin::text
