#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepRecord.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
struct PackedPrompt;
}

// Small questions the JSON-line planner settles without a model, from the screen, the steps so
// far, the request and the person's rules: whether the model may ask for help, which keys its
// reply may use, whether a file must be read before it is removed or moved, whether an action
// types sign-in details, whether the browser shows a page, which address or known site a request
// names. The tool-calling planner uses `unreadSource` and `typesCredentials` as well. All pure
// but `debugLog`; any thread.
namespace tovin::OskaChecks {

// A password field is on screen, or some step was performed.
bool helpAllowed(const ScreenSnapshot& snapshot, const std::vector<StepRecord>& history);

// The six keys of every reply, and the four of a help request when help is allowed.
std::set<std::string> replyKeys(bool helpAllowed);

// The shared file that a delete, rename or move (not one out of "~/Downloads/") takes away
// before any performed step read it; none otherwise.
std::optional<std::string> unreadSource(const ComputerAction& action,
                                        const std::vector<StepRecord>& history);

// A sign-in form is on screen and the action types into its password field or into a field
// labelled like a user name or e-mail.
bool typesCredentials(const ComputerAction& action, const ScreenSnapshot& snapshot);

// No address, "about:blank", or a browser page of its own ("chrome://", "edge://").
bool isBlank(const ScreenSnapshot& snapshot);

// The first http or https address written in `text`, stripped of the punctuation around it.
std::optional<Url> address(std::string_view text);

struct KnownSite {
    std::string name;
    Url url;
    friend bool operator==(const KnownSite&, const KnownSite&) = default;
};

// The site of a "Known sites: name address; name address" rule whose name shares a word of three
// or more letters (not "portal" or "the") with the request; the longest name wins, the first
// among equals.
std::optional<KnownSite> knownSite(std::string_view request, const std::vector<std::string>& rules);

// When TOVIN_DEBUG_PLANNER names a file, appends the prompt's last message and the reply to it,
// whole, in one write; the file is made private (0600) when it is new. File errors stay silent.
void debugLog(const PackedPrompt& prompt, std::string_view reply);

}  // namespace tovin::OskaChecks
