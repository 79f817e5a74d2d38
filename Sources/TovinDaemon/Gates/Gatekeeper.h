#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinDaemon/Gates/GateDecision.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

// The rule table between a planned action and its execution: for every action a task is about
// to perform it answers go ahead, refuse with a reason, or ask the person first with a ready
// approval card. It asks nobody and remembers nothing itself: asking, and remembering the
// project folders the person let a task change, is the approval guard's job.
//
// An immutable value: copy it to any thread and use it from several tasks at once. The only
// shared state the rules read is ProjectChanges and whatever `liveBlocked` reads, which is why
// that closure must be callable from any thread (and cheap: it runs once per address decision).
class Gatekeeper {
  public:
    using LiveBlocked = std::function<std::vector<std::string>()>;
    // Whether the connector of this name is the desktop-apps one (the kind "apps"), whatever the
    // person called it.
    using DesktopAppsConnector = std::function<bool(std::string_view connector)>;

    // `blockedSites`: the never-visit sites (stored lower-cased). `liveBlocked`: when set, asked
    // at every decision on an address; its entries replace `blockedSites` entirely, so a change
    // in the settings applies to the next action. `asksBeforeProjectChanges`: whether changes in
    // the person's project folders need an approval. `desktopApps`: which connectors the app
    // rules judge; without it, the one of the stored id "mac-apps". Both closures must be
    // callable from any thread.
    explicit Gatekeeper(std::vector<std::string> blockedSites, LiveBlocked liveBlocked = nullptr,
                        bool asksBeforeProjectChanges = false,
                        DesktopAppsConnector desktopApps = nullptr);

    const std::vector<std::string>& blockedSites() const { return blockedSites_; }
    bool asksBeforeProjectChanges() const { return asksBeforeProjectChanges_; }

    // Why a press or a Return that would send a sign-in form is refused once the person said
    // they will not sign in (the context's `signInDeclined`): their own no, not a rule.
    static constexpr std::string_view signInDeclined =
        "You chose not to sign in, so Tovin won\u2019t send this page\u2019s sign-in form.";

    // What the card says of a link or a navigation that leaves a page holding text the task typed
    // and did not send, and of a press the page itself asked about before it was left. Approved,
    // the page is left; a leaving card backs no claim of a deletion.
    static constexpr std::string_view leavingSummary = "Leave this page? What you typed is lost";
    static GateDecision leavingApproval(const ActionContext& context);
    static bool isLeaving(const Approval& approval) { return approval.summary == leavingSummary; }

    // The decision, with one "gate" trace event (tagged with the current task) that names the
    // action without what it types.
    GateDecision evaluate(const ComputerAction& action, const ActionContext& context) const;
    // The rule table alone.
    GateDecision decide(const ComputerAction& action, const ActionContext& context) const;

    // Whether a page may be worked on in the person's own Chrome, given the sites already
    // allowed there. The never-visit list wins over the allowed sites.
    GateDecision chromeSiteDecision(const std::optional<Url>& url,
                                    const std::vector<std::string>& allowed) const;

    // The buy a press turned out to be: the page sent card details the person gave to
    // `receivers` (origins), held until they approve.
    static GateDecision heldCardApproval(const ActionContext& context,
                                         const std::vector<std::string>& receivers);
    // Calls of the desktop-app connector, and of every other connector.
    static GateDecision appDecision(const ConnectorCall& call);
    // A press of a desktop dialog's confirming button judged with the options the dialog has
    // chosen: the first whose words are irreversible asks as its kind, the card naming them all.
    static GateDecision dialogDecision(const ConnectorCall& call,
                                       const std::vector<std::string>& chosen);
    static GateDecision connectorDecision(const ConnectorCall& call);

    // `label` with white space runs made single blanks; longer than `limit` characters, cut at
    // the last blank within the limit and ended with "…" (so at most limit + 1 characters).
    static std::string shortLabel(std::string_view label, std::size_t limit);

    // The project folder a path lies in: the first component after "~/Shared/" when more
    // follows and it is not the task's own "Task". The path is first read the way the file layer
    // reads it: trimmed, the guest home taken as "~/", and a relative path taken under
    // "~/Shared/". Absolute paths and the folder itself belong to none.
    static std::optional<std::string> projectFolder(std::string_view path);
    // The project folders of the paths an operation writes or moves.
    static std::set<std::string> projectFolders(const FileOperation& operation);
    // Whether the operation sends something to the trash (a delete, or a move or rename into a
    // trash folder).
    static bool isRemoval(const FileOperation& operation);

  private:
    std::vector<std::string> neverVisitSites() const;
    GateDecision openDecision(const Url& url) const;
    GateDecision fileDecision(const FileOperation& operation) const;

    std::vector<std::string> blockedSites_;
    LiveBlocked liveBlocked_;
    bool asksBeforeProjectChanges_ = false;
    DesktopAppsConnector desktopApps_;
};

}  // namespace tovin
