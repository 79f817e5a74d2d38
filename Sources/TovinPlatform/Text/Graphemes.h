#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Counting and cutting text by user-perceived characters (extended grapheme clusters): a letter
// with its accents, a flag, a family emoji joined with zero-width joiners and "\r\n" each count as
// one character, the way a person counts them.
//
// Pure ASCII stretches are handled without ICU, so the common case costs one pass over the bytes;
// ICU's character break iterator handles everything else. Ill-formed UTF-8 is read as ICU reads
// it: each maximal ill-formed subpart is one character of its own, and cuts never split it.
// Results are copies, never views into the argument. Safe to call from any thread; texts must be
// shorter than 2 GiB (ICU's limit), longer ones throw std::length_error.
namespace tovin::text {

// The number of characters in `text`.
std::size_t characterCount(std::string_view text);

// The byte offset at which character `n` starts (0 for n == 0); text.size() when `text` holds n
// characters or fewer. Lets a caller cut a view without copying.
std::size_t characterBoundary(std::string_view text, std::size_t n);

// Where every character starts, in order, then text.size(): one pass for a caller that walks the
// text character by character (the characters are the stretches between neighbours).
std::vector<std::size_t> characterBoundaries(std::string_view text);

// The first / last `n` characters (all of `text` when it holds fewer).
std::string prefix(std::string_view text, std::size_t n);
std::string suffix(std::string_view text, std::size_t n);

// `text` without its first / last `n` characters (empty when it holds n or fewer).
std::string dropFirst(std::string_view text, std::size_t n);
std::string dropLast(std::string_view text, std::size_t n);

}  // namespace tovin::text
