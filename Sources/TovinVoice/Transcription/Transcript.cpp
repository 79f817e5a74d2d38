#include "TovinVoice/Transcription/Transcript.h"

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::string Transcript::text() const {
    std::string joined;
    for (const std::string* part : {&settled, &tentative}) {
        if (part->empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += *part;
    }
    return text::trimWhitespace(joined);
}

}  // namespace tovin
