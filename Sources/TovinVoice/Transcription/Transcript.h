#pragma once

#include <string>

namespace tovin {

// The running text of one transcription: what the recogniser has settled so far and the
// tentative hypothesis that follows it.
struct Transcript {
    std::string settled;
    std::string tentative;

    // The non-empty ones of `settled` and `tentative`, joined with one space and trimmed of spaces
    // and tabs at both ends.
    std::string text() const;

    bool operator==(const Transcript&) const = default;
};

}  // namespace tovin
