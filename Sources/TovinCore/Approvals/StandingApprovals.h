#pragma once

#include <string_view>

#include "TovinCore/Task/Approval.h"

namespace tovin {
class UserDefaults;
}

// The person's standing yes for the approvals that may be given once for all tasks (those for
// which Approval::allowsAlways holds): a command that goes online (`internet`) and the person's
// Chrome on any site (`useChrome`). Kept in the user defaults that each call is given. Writes that
// the store cannot keep are dropped (they still hold for this run). Safe from any thread.
namespace tovin::StandingApprovals {

inline constexpr std::string_view chromeEverywhereKey = "tovin.chrome.allSites";
inline constexpr std::string_view internetKey = "tovin.commands.alwaysOnline";

bool chromeEverywhere(const UserDefaults& defaults);
bool internet(const UserDefaults& defaults);
void setInternet(bool allowed, UserDefaults& defaults);

// Records the standing answer for `kind`; a kind that cannot stand stores nothing.
void set(Approval::Kind kind, bool allowed, UserDefaults& defaults);
// Whether a standing yes covers an approval of `kind`; false for a kind that cannot stand.
bool covers(Approval::Kind kind, const UserDefaults& defaults);

}  // namespace tovin::StandingApprovals
