#include "TovinUI/Input/MentionPhase.h"

namespace tovin {

std::string mentionTitle(const MentionPhase& phase, bool hasResults) {
    static constexpr const char* keyHint = "Files · ↑↓ to choose, Return to add";
    switch (phase.kind) {
        case MentionPhase::Kind::searching:
            if (hasResults) {
                return keyHint;
            }
            return phase.term.empty() ? "Finding recent files…"
                                      : "Searching for “" + phase.term + "”…";
        case MentionPhase::Kind::empty:
            return phase.term.empty() ? "No recent files. Type a name after @"
                                      : "No files match “" + phase.term + "”";
        case MentionPhase::Kind::idle:
        case MentionPhase::Kind::done:
            return keyHint;
    }
    return keyHint;
}

}  // namespace tovin
