#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Skills/SkillGuide.h"

// Picks the skill guide that fits a request: one the person names with "/name", or one guessed
// from a few fixed cues and then a word score, with a strict rule that gives no guide rather than
// a doubtful one. Pure functions of the request and the guides given (the caller chooses which);
// the tables are built once, on first use, and any thread may call.
namespace tovin::SkillMatch {

struct Named {
    SkillGuide skill;
    std::string request;  // what is left of the request for the guide

    friend bool operator==(const Named&, const Named&) = default;
};

// The guide that fits `request`, or nothing. Guides named with the ending "-copy" are never
// guessed.
std::optional<SkillGuide> best(std::string_view request, const std::vector<SkillGuide>& guides);

// The guide a request names with a leading "/name" (any case, "_" for "-"), and the rest of the
// request, or the guide's description when nothing is left. Nothing when the request does not
// begin with "/" or names no guide in `guides`.
std::optional<Named> named(std::string_view request, const std::vector<SkillGuide>& guides);

// The cue words of each guide that has some, as written (stemmed when compared).
const std::map<std::string, std::vector<std::string>>& hints();
// The stemmed words too common to tell guides apart.
const std::set<std::string>& generic();

}  // namespace tovin::SkillMatch
