#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "TovinCore/Task/Approval.h"
#include "TovinUI/HelpCards/DecisionHeader.h"

class QLabel;
class QPushButton;

namespace tovin {

// The card that asks the person to approve one risky action of a waiting task: the header (kind,
// summary, where it goes), the details the action carries, and the buttons to decline, to approve
// and, for the kinds that allow a standing yes (internet, useChrome), "Always Allow". Every
// button only calls the host's action, once per click; the card never hides or disables itself,
// the host removes it when the request is answered.
//
// Keys: Return approves and Escape declines only while the keyboard focus is inside the card,
// never through the window's default button, so a Return typed into another field of the window
// cannot approve a send, a purchase or a deletion. The card never takes the focus by itself.
// Details are plain, selectable text; "Always Allow" has no key.
//
// Threads: the main thread only; the actions run on it.
class ApprovalCard final : public QWidget {
  public:
    using Action = std::function<void()>;

    // `destination` is the host's fallback (the task's project name); it is kept only when the
    // approval names no destination of its own. `onAlways` is kept only for kinds that allow a
    // standing approval, whatever the host passed.
    ApprovalCard(Approval approval, std::optional<std::string> destination, Action onApprove,
                 Action onDecline, Action onAlways = {}, QWidget* parent = nullptr);

    // The details shown under the header: all of them when the approval names no destination;
    // otherwise those that do not begin with "to:" (spaces and tabs trimmed, any letter case),
    // kept exactly as written.
    static std::vector<std::string> shownDetails(const Approval& approval);
    // The destination the header shows: the approval's own, else the host's as the project.
    static std::optional<DecisionDestination> keptDestination(
        const Approval& approval, const std::optional<std::string>& hostDestination);
    // The host's "Always Allow" action, or nothing for a kind that allows no standing approval.
    static Action keptAlways(Approval::Kind kind, Action onAlways);

    const Approval& approval() const { return approval_; }
    const std::optional<DecisionDestination>& destination() const { return destination_; }
    bool offersAlways() const { return static_cast<bool>(onAlways_); }

    DecisionHeader* header() const { return header_; }
    const std::vector<QLabel*>& detailLabels() const { return details_; }
    QPushButton* declineButton() const { return decline_; }
    QPushButton* approveButton() const { return approve_; }
    // Null unless "Always Allow" is offered.
    QPushButton* alwaysButton() const { return always_; }

  private:
    Approval approval_;
    std::optional<DecisionDestination> destination_;
    Action onApprove_;
    Action onDecline_;
    Action onAlways_;
    DecisionHeader* header_;
    std::vector<QLabel*> details_;
    QPushButton* decline_;
    QPushButton* approve_;
    QPushButton* always_ = nullptr;
};

}  // namespace tovin
