#include "TovinOska/Prompts/TaskWeight.h"

#include <unicode/uchar.h>

#include <vector>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::TaskWeight {
namespace {

bool weightIsPunctuation(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0;
}

bool weightIsLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

// The request without white space, line breaks and punctuation at either end.
std::string_view weightTrimmed(std::string_view text) {
    const auto trimmable = [](const text::DecodedChar& c) {
        return c.valid &&
               (text::isWhitespaceOrNewline(c.codePoint) || weightIsPunctuation(c.codePoint));
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const text::DecodedChar c = text::decodeUtf8(text, start);
        if (!trimmable(c)) {
            break;
        }
        start += c.length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t at = end - 1;
        while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            --at;
        }
        const text::DecodedChar c = text::decodeUtf8(text, at);
        if (at + c.length != end || !trimmable(c)) {
            break;
        }
        end = at;
    }
    return text.substr(start, end - start);
}

// Maximal runs of letters; anything else, digits and apostrophes included, separates them.
std::vector<std::string> weightLetterRuns(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedChar c = text::decodeUtf8(text, offset);
        if (c.valid && weightIsLetter(c.codePoint)) {
            current.append(text.substr(offset, c.length));
        } else if (!current.empty()) {
            words.push_back(std::move(current));
            current.clear();
        }
        offset += c.length;
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

}  // namespace

const std::set<std::string, std::less<>>& greetings() {
    static const std::set<std::string, std::less<>> words{
        "hi",           "hello",        "hey",     "thanks", "thank you",  "ok",        "okay",
        "good morning", "good evening", "ciao",    "grazie", "buongiorno", "buonasera", "hola",
        "gracias",      "buenos días",  "bonjour", "merci",  "salut",      "bonsoir"};
    return words;
}

const text::Regex& work() {
    static const text::Regex pattern(
        R"((?i)\b(file|folder|pdf|doc|sheet|excel|csv|chart|map|page|site|website|web|browse|download|upload|search|find|compare|book|buy|order|send|email|mail|reply|make|create|build|write|draft|rename|move|delete|plan|schedule|remind|every|price|news|today|tomorrow|weather|http|www|\.com|file|cartella|pagina|sito|scarica|cerca|trova|crea|invia|carpeta|página|busca|descarga|dossier|fichier|télécharge|cherche|crée|envoie)\b)",
        [] {
            text::RegexOptions options;
            options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
            return options;
        }());
    return pattern;
}

std::optional<bool> guess(std::string_view request) {
    const std::string text = text::lowercased(weightTrimmed(request));
    if (text.empty() || greetings().contains(text)) {
        return true;
    }
    if (work().matches(text)) {
        return false;
    }
    const std::vector<std::string> words = weightLetterRuns(text);
    if (words.empty()) {
        return std::nullopt;
    }
    if (words.size() > 25) {
        return false;
    }
    if (words.size() >= 7) {
        return std::nullopt;
    }
    const std::string opening = words.size() == 1 ? words[0] : words[0] + " " + words[1];
    if (greetings().contains(words[0]) || greetings().contains(opening)) {
        return true;
    }
    return std::nullopt;
}

bool shortQuestion(std::string_view request) {
    return text::lettersAndNumbersRuns(request).size() <= 12 &&
           request.find('?') != std::string_view::npos;
}

}  // namespace tovin::TaskWeight
