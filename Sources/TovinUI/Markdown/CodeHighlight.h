#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The light colouring of fenced code: one pass per line over its characters (grapheme clusters),
// shared by every language — one keyword list, strings in double quotes, apostrophes or
// backticks, numbers, and comments by a few per-language rules — and a diff by its added and
// removed lines. The characters of the result are exactly those of the code. Pure; safe from any
// thread (the keyword set is built once, thread-safely).
namespace tovin::CodeHighlight {

// What a token is drawn as; each maps to one colour token of the palette.
enum class TokenColor { keyword, string, number, comment, added, removed };

struct Token {
    std::string text;
    std::optional<TokenColor> color;  // none: the text colour of the view

    friend bool operator==(const Token&, const Token&) = default;
};

// The code coloured line by line with the language word (lower-cased here); lines are joined by
// uncoloured line feeds.
std::vector<Token> colored(std::string_view code, std::string_view language);

// One line, with the language word already lower-cased.
std::vector<Token> coloredLine(std::string_view line, std::string_view language);

// Whether `word` is one of the keywords (exact, case-sensitive: "None" is, "none" is not).
bool isKeyword(std::string_view word);

}  // namespace tovin::CodeHighlight
