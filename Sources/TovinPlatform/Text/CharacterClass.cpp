#include "TovinPlatform/Text/CharacterClass.h"

#include <unicode/uchar.h>

#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

bool isLetterOrNumber(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool isLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool isPunctuationOrSymbol(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isMark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isUppercase(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER;
}

std::vector<std::string> lettersAndNumbersRuns(std::string_view text) {
    std::vector<std::string> runs;
    std::string current;
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = decodeUtf8(text, offset);
        const bool inWord = decoded.valid && (isLetterOrNumber(decoded.codePoint) ||
                                              (!current.empty() && isMark(decoded.codePoint)));
        if (inWord) {
            current.append(text.substr(offset, decoded.length));
        } else if (!current.empty()) {
            runs.push_back(std::move(current));
            current.clear();
        }
        offset += decoded.length;
    }
    if (!current.empty()) {
        runs.push_back(std::move(current));
    }
    return runs;
}

}  // namespace tovin::text
