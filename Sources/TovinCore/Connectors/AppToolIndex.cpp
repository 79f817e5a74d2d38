#include "TovinCore/Connectors/AppToolIndex.h"

#include <array>
#include <string_view>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::AppToolIndex {
namespace {

constexpr std::array<std::string_view, 20> appToolStopWords{
    "the",    "and",  "you",   "your", "can", "for",  "with", "from", "that",  "this",
    "please", "what", "which", "all",  "are", "have", "into", "out",  "about", "how"};

std::string splitCamelCase(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = text::decodeUtf8(text, offset);
        if (offset > 0 && decoded.valid && text::isUppercase(decoded.codePoint)) {
            out.push_back(' ');
        }
        out.append(text.substr(offset, decoded.length));
        offset += decoded.length;
    }
    return out;
}

}  // namespace

bool isStopWord(std::string_view word) {
    for (const auto stop : appToolStopWords) {
        if (stop == word) {
            return true;
        }
    }
    return false;
}

std::set<std::string> words(std::string_view text) {
    std::set<std::string> result;
    for (auto& piece : text::lettersAndNumbersRuns(text::lowercased(splitCamelCase(text)))) {
        if (text::characterCount(piece) < 3 || isStopWord(piece)) {
            continue;
        }
        result.insert(stem(piece));
    }
    return result;
}

std::string stem(std::string_view word) {
    const std::size_t length = text::characterCount(word);
    if (word.ends_with("ies")) {
        // A short word such as "ties" is left whole rather than cut to two letters.
        return length > 4 ? std::string(word.substr(0, word.size() - 3)) + "y" : std::string(word);
    }
    if (word.ends_with("s") && !word.ends_with("ss") && length > 3) {
        return std::string(word.substr(0, word.size() - 1));
    }
    return std::string(word);
}

}  // namespace tovin::AppToolIndex
