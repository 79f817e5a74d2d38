#include "TovinUI/Markdown/CodeHighlight.h"

#include <algorithm>
#include <array>
#include <set>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::CodeHighlight {
namespace {

constexpr std::string_view kKeywordText =
    "def class return if elif else for while in import from as with try except finally raise "
    "lambda pass break continue and or not is None True False yield async await function const "
    "let var new this export default switch case throw catch typeof null undefined true false "
    "func struct enum guard self static public private do then fi done echo select where SELECT "
    "FROM WHERE AND OR INSERT UPDATE DELETE JOIN ON GROUP ORDER BY";

constexpr std::array<std::string_view, 12> kHashCommentLanguages{
    "py", "python", "sh", "bash", "zsh", "shell", "yaml", "yml", "ruby", "rb", "r", ""};

const std::set<std::string, std::less<>>& keywords() {
    static const std::set<std::string, std::less<>> words = [] {
        std::set<std::string, std::less<>> set;
        std::size_t start = 0;
        while (start < kKeywordText.size()) {
            const std::size_t space = kKeywordText.find(' ', start);
            const std::size_t end = space == std::string_view::npos ? kKeywordText.size() : space;
            if (end > start) {
                set.emplace(kKeywordText.substr(start, end - start));
            }
            start = end + 1;
        }
        return set;
    }();
    return words;
}

// A character's class is that of its first code point.
char32_t firstCodePoint(std::string_view character) {
    const auto decoded = text::decodeUtf8(character, 0);
    return decoded.valid ? decoded.codePoint : U'\uFFFD';
}

bool isWordStart(std::string_view character) {
    return character == "_" || text::isLetter(firstCodePoint(character));
}

bool isWordPart(std::string_view character) {
    const char32_t c = firstCodePoint(character);
    return character == "_" || text::isLetter(c) || text::isNumber(c);
}

bool isNumberPart(std::string_view character) {
    return character == "." || text::isNumber(firstCodePoint(character));
}

void append(std::vector<Token>& tokens, std::string_view text, std::optional<TokenColor> color) {
    tokens.push_back(Token{std::string(text), color});
}

}  // namespace

bool isKeyword(std::string_view word) {
    return keywords().contains(word);
}

std::vector<Token> coloredLine(std::string_view line, std::string_view language) {
    std::vector<Token> tokens;
    const std::vector<std::size_t> bounds = text::characterBoundaries(line);
    const std::size_t count = bounds.size() - 1;
    const auto character = [&](std::size_t i) {
        return line.substr(bounds[i], bounds[i + 1] - bounds[i]);
    };
    const auto stretch = [&](std::size_t from, std::size_t to) {
        return line.substr(bounds[from], bounds[to] - bounds[from]);
    };
    const bool hashComments = std::find(kHashCommentLanguages.begin(), kHashCommentLanguages.end(),
                                        language) != kHashCommentLanguages.end();

    std::size_t i = 0;
    while (i < count) {
        const std::string_view rest = stretch(i, count);
        const std::string_view here = character(i);
        if (rest.starts_with("//") || (rest.starts_with("--") && language == "sql") ||
            (here == "#" && hashComments)) {
            append(tokens, rest, TokenColor::comment);
            break;
        }
        if (here == "\"" || here == "'" || here == "`") {
            std::size_t j = i + 1;
            while (j < count) {
                if (character(j) == here) {
                    break;
                }
                j += character(j) == "\\" ? 2 : 1;
            }
            const std::size_t end = std::min(j + 1, count);
            append(tokens, stretch(i, end), TokenColor::string);
            i = end;
            continue;
        }
        if (isWordStart(here)) {
            std::size_t j = i + 1;
            while (j < count && isWordPart(character(j))) {
                ++j;
            }
            const std::string_view word = stretch(i, j);
            append(tokens, word,
                   isKeyword(word) ? std::optional(TokenColor::keyword) : std::nullopt);
            i = j;
            continue;
        }
        if (text::isNumber(firstCodePoint(here))) {
            std::size_t j = i + 1;
            while (j < count && isNumberPart(character(j))) {
                ++j;
            }
            append(tokens, stretch(i, j), TokenColor::number);
            i = j;
            continue;
        }
        append(tokens, here, std::nullopt);
        ++i;
    }
    return tokens;
}

std::vector<Token> colored(std::string_view code, std::string_view language) {
    const std::string lowered = text::lowercased(language);
    const bool diff = lowered == "diff";
    std::vector<Token> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = code.find('\n', start);
        const std::string_view line = code.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (diff && line.starts_with('+')) {
            append(tokens, line, TokenColor::added);
        } else if (diff && line.starts_with('-')) {
            append(tokens, line, TokenColor::removed);
        } else {
            for (Token& token : coloredLine(line, lowered)) {
                tokens.push_back(std::move(token));
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        append(tokens, "\n", std::nullopt);
        start = end + 1;
    }
    return tokens;
}

}  // namespace tovin::CodeHighlight
