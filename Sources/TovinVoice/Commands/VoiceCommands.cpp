#include "TovinVoice/Commands/VoiceCommands.h"

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinVoice/Dictation/VoiceText.h"

namespace tovin::VoiceCommands {

namespace {

bool containsComposed(const WordSet& words, const std::string& phrase) {
    return words.contains(voicetext::composed(phrase));
}

std::string withoutProductName(std::string_view phrase) {
    static constexpr std::string_view kSpokenName = " tovin";
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = phrase.find(kSpokenName, from);
        if (at == std::string_view::npos) {
            out.append(phrase.substr(from));
            return out;
        }
        out.append(phrase.substr(from, at - from));
        from = at + kSpokenName.size();
    }
}

}  // namespace

const WordSet& stopWords() {
    static const WordSet words{"stop",  "stopp",       "halt",   "fermati", "ferma",
                               "basta", "arr\u00eate", "arrete", "para",    "detente"};
    return words;
}

const WordSet& confirmWords() {
    static const WordSet words{"confirm",    "yes confirm", "conferma", "best\u00e4tigen",
                               "bestatigen", "confirmer",   "confirmar"};
    return words;
}

const WordSet& cancelWords() {
    static const WordSet words{"cancel",  "don't",     "dont",    "no",
                               "annulla", "abbrechen", "annuler", "cancelar"};
    return words;
}

std::string normalize(std::string_view text) {
    const std::string lowered = text::lowercased(text);
    std::string spaced;
    spaced.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size();) {
        const text::DecodedChar c = text::decodeUtf8(lowered, i);
        if (c.valid && (c.codePoint == U'\u2019' || c.codePoint == U'\'')) {
            spaced += '\'';
        } else if (c.valid && voicetext::isLetterOrMark(c.codePoint)) {
            spaced.append(lowered, i, c.length);
        } else {
            spaced += ' ';
        }
        i += c.length;
    }
    std::string out;
    std::size_t i = 0;
    while (i < spaced.size()) {
        if (spaced[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(spaced.find(' ', i), spaced.size());
        if (!out.empty()) {
            out += ' ';
        }
        out.append(spaced, i, end - i);
        i = end;
    }
    return out;
}

VoiceIntent intent(std::string_view text, bool approvalVisible) {
    const std::string phrase = normalize(text);
    if (phrase.empty()) {
        return VoiceIntent::nothing();
    }
    if (containsComposed(stopWords(), phrase) ||
        containsComposed(stopWords(), withoutProductName(phrase))) {
        return VoiceIntent::stop();
    }
    if (approvalVisible) {
        if (containsComposed(confirmWords(), phrase)) {
            return VoiceIntent::confirm();
        }
        if (containsComposed(cancelWords(), phrase)) {
            return VoiceIntent::cancel();
        }
    }
    if (containsComposed(confirmWords(), phrase)) {
        return VoiceIntent::nothing();
    }
    return VoiceIntent::say(text::trimWhitespaceAndNewlines(text));
}

}  // namespace tovin::VoiceCommands
