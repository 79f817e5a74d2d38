#include "TovinVoice/Dictation/DictationCleanup.h"

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinVoice/Dictation/VoiceText.h"

#include <vector>

namespace tovin::DictationCleanup {

namespace {

std::vector<std::string> dictationWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const text::DecodedChar c = text::decodeUtf8(text, i);
        if (c.valid && text::isWhitespaceOrNewline(c.codePoint)) {
            if (!current.empty()) {
                words.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

// `word` without punctuation characters at either end.
std::string withoutEdgePunctuation(std::string_view word) {
    std::size_t begin = 0;
    std::size_t end = word.size();
    while (begin < end) {
        const text::DecodedChar c = text::decodeUtf8(word, begin);
        if (!c.valid || !voicetext::isPunctuation(c.codePoint)) {
            break;
        }
        begin += c.length;
    }
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) {
            --start;
        }
        const text::DecodedChar c = text::decodeUtf8(word, start);
        if (!c.valid || c.length != end - start || !voicetext::isPunctuation(c.codePoint)) {
            break;
        }
        end = start;
    }
    return std::string(word.substr(begin, end - begin));
}

bool hasLetter(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        const text::DecodedChar c = text::decodeUtf8(word, i);
        if (c.valid && voicetext::isLetterOrMark(c.codePoint)) {
            return true;
        }
        i += c.length;
    }
    return false;
}

struct DictationRules {
    text::Regex spaceBeforeMark{R"(\s+([,.;:!?]))"};
    text::Regex repeatedMark{R"(([,.;:!?])\1+)"};
    text::Regex leadingMark{R"(^[,.;:]\s*)"};
};

const DictationRules& dictationRules() {
    static const DictationRules rules;
    return rules;
}

}  // namespace

const std::set<std::string, std::less<>>& fillers() {
    static const std::set<std::string, std::less<>> words{"um",  "umm", "uh",  "uhh",  "uhm",
                                                          "erm", "er",  "ehm", "ehmm", "eeh",
                                                          "mmm", "mm",  "hmm", "euh",  "heu"};
    return words;
}

std::string tidy(std::string_view text) {
    std::vector<std::string> kept;
    std::string lastKeptKey;
    for (std::string& word : dictationWords(text)) {
        const std::string lowered = text::lowercased(word);
        if (fillers().contains(withoutEdgePunctuation(lowered))) {
            continue;
        }
        std::string key = voicetext::composed(lowered);
        if (!kept.empty() && key == lastKeptKey && hasLetter(word)) {
            continue;
        }
        lastKeptKey = std::move(key);
        kept.push_back(std::move(word));
    }
    std::string joined;
    for (const std::string& word : kept) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    const DictationRules& rules = dictationRules();
    joined = rules.spaceBeforeMark.replaceAll(joined, "$1");
    joined = rules.repeatedMark.replaceAll(joined, "$1");
    joined = rules.leadingMark.replaceAll(joined, "");
    if (joined.empty()) {
        return joined;
    }
    const std::size_t firstEnd = text::characterBoundary(joined, 1);
    return text::uppercased(std::string_view(joined).substr(0, firstEnd)) + joined.substr(firstEnd);
}

}  // namespace tovin::DictationCleanup
