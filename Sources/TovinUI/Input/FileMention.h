#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"

// Mentioning a file in a request by typing "@" and part of its name: the term being typed at the
// end of a field's text, and the order in which candidate files are offered for it. Pure
// functions of their arguments: no file system, no file index, no state. Any thread.
//
// Characters are user-perceived characters (a CR LF pair is one). Texts are compared in their
// composed form (NFC), so a precomposed "é" equals "e" with a combining accent; apart from the
// lower-casing of term and file name, case and accents count ("cafe" does not match "café").
namespace tovin::FileMention {

// The most files one ranking returns.
inline constexpr std::size_t limit = 6;

// A file the caller found: its absolute path ("/…/", ending with "/", for a folder) and the date
// by which equally good matches are ordered, newer first.
struct Candidate {
    std::string path;
    Date date;
};

// The term typed after the last "@" of `text`, letters as typed; empty right after the "@" (recent
// files in general). Nothing when there is no "@", when the "@" follows a character other than
// white space (an address, "@@"), when a line break follows it, or when the text ends with a
// blank (typing a blank closes the mention). Inner blanks belong to the term.
std::optional<std::string> term(std::string_view text);

// At most `limit` files for `term`, best first: candidates under package, build, Library or
// hidden folders, inside app bundles or hidden themselves are dropped, then every later candidate
// with a path already seen; the rest ordered by score (below), then newer date, then input order.
// A path ending with "/" comes back as a folder URL.
std::vector<Url> rank(const std::vector<Candidate>& candidates, std::string_view term);

// How well a file's name fits the term (lower-cased here), lower being better: 0 for the name or
// its stem (the name without its extension) equal to the term, 1 for a name that begins with it, 2
// for a word of the name (a run of letters and numbers, the extension included) that begins with
// it, 3 otherwise; 0 for every path when the term is empty. Only the last path component counts.
int score(std::string_view path, std::string_view term);

}  // namespace tovin::FileMention
