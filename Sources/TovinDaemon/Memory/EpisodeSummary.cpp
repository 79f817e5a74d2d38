#include "TovinDaemon/Memory/EpisodeSummary.h"

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin::EpisodeSummary {

namespace {

// A word boundary this far back from the limit at most; beyond it, the cut falls between two
// characters of one long word.
constexpr std::size_t kEpisodeWordReach = longest / 5;
// Enough bytes for `longest` characters of any ordinary text; longer clusters are cut between
// characters.
constexpr std::size_t kEpisodeWindow = longest * 16;

bool episodeBlank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

std::string of(std::string_view answer) {
    const std::string masked = TaskSecrets::redact(answer);
    const std::string_view whole = masked;
    const std::string_view window = whole.substr(0, kEpisodeWindow);
    std::size_t cut = text::characterBoundary(window, longest);
    if (cut >= whole.size()) {
        return masked;
    }
    if (cut == window.size()) {
        cut = text::characterBoundary(window, text::characterCount(window) - 1);
    }
    // Back to the blank before the word the limit falls in, when there is one near.
    const std::size_t reach = text::characterBoundary(window, longest - kEpisodeWordReach);
    std::size_t word = cut;
    while (word > reach && !episodeBlank(whole[word])) {
        --word;
    }
    if (word > reach) {
        cut = word;
    }
    while (cut > 0 && episodeBlank(whole[cut - 1])) {
        --cut;
    }
    return std::string(whole.substr(0, cut)) + std::string(cutMark);
}

}  // namespace tovin::EpisodeSummary
