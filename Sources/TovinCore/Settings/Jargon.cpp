#include "TovinCore/Settings/Jargon.h"

#include <unicode/uchar.h>

#include <set>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::Jargon {

std::vector<std::string> violations(std::string_view text) {
    const std::string lower = text::lowercased(text);
    std::set<std::string, std::less<>> words;
    std::string word;
    for (std::size_t i = 0; i < lower.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(lower, i);
        if (u_isalpha(static_cast<UChar32>(decoded.codePoint)) != 0) {
            word.append(lower, i, decoded.length);
        } else if (!word.empty()) {
            words.insert(std::move(word));
            word.clear();
        }
        i += decoded.length;
    }
    if (!word.empty()) {
        words.insert(std::move(word));
    }
    std::vector<std::string> found;
    for (const auto candidate : banned) {
        if (words.contains(candidate) || words.contains(std::string(candidate) + "s")) {
            found.emplace_back(candidate);
        }
    }
    return found;
}

}  // namespace tovin::Jargon
