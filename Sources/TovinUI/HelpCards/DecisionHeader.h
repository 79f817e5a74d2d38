#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinCore/Task/Approval.h"

class QLabel;

namespace tovin {

// How each kind of approval presents itself: the symbol of its header, the verb of its approve
// button (shown as written, never looked up) and the title above its summary (a lookup key).
namespace ApprovalLook {

std::string_view symbol(Approval::Kind kind);
std::string_view actionTitle(Approval::Kind kind);
std::string_view reviewTitle(Approval::Kind kind);
// "Don’t " with the action title in lower case, looked up: "Don’t send", "Don’t allow".
std::string declineTitle(Approval::Kind kind);
// The same for one approval: its kind's, but "Leave", "Review before leaving" and "Stay" for the
// card that asks before leaving a page holding typed text.
std::string_view actionTitle(const Approval& approval);
std::string_view reviewTitle(const Approval& approval);
std::string declineTitle(const Approval& approval);

}  // namespace ApprovalLook

// Where an approved action goes, as its header shows it. The approval's own "to:" line names
// the recipient or target; a name the host supplies is the task's project, which holds the work
// but is not where a message goes, so it reads differently.
struct DecisionDestination {
    enum class Source { approval, project };

    std::string name;
    Source source = Source::approval;

    // "arrow.right" for the approval's own destination, "folder" for the project.
    std::string_view symbol() const;
    // "Goes to <name>" for the approval's own destination, "In project <name>" for the project.
    std::string accessibilityLabel() const;

    friend bool operator==(const DecisionDestination&, const DecisionDestination&) = default;
};

// The header that the approval and the decision cards open with: the kind's tinted symbol and
// review title over the summary, and the destination in a capsule at the trailing edge, shown in
// one line shortened in the middle. The summary is looked up; the destination is shown verbatim.
// All texts are plain text.
//
// Threads: the main thread only.
class DecisionHeader final : public QWidget {
  public:
    DecisionHeader(Approval::Kind kind, std::string summary,
                   std::optional<DecisionDestination> destination, QWidget* parent = nullptr);

    QLabel* reviewLabel() const { return review_; }
    QLabel* summaryLabel() const { return summary_; }
    const std::optional<DecisionDestination>& destination() const { return destination_; }
    // Null without a destination; its accessible name is the destination's label.
    QWidget* destinationCapsule() const { return capsule_; }

  private:
    std::optional<DecisionDestination> destination_;
    QLabel* reviewIcon_;
    QLabel* review_;
    QLabel* summary_;
    QWidget* capsule_ = nullptr;
};

}  // namespace tovin
