#pragma once

#include <string>

#include <QWidget>

#include "TovinCore/Task/TaskStep.h"
#include "TovinUI/Accessible.h"

class QLabel;

namespace tovin {

class DecisionHeader;

// An answered approval as it stays in the task's timeline: the same header as the approval card,
// then the outcome ("Approved · sent" with a tick in the done colour, "Declined · not sent" with a
// cross in the secondary colour). Read as one element: "<summary>. <outcome>".
//
// Threads: the main thread only.
class DecisionCard final : public QWidget, public AccessibleElement {
  public:
    explicit DecisionCard(TaskStep::Decision decision, QWidget* parent = nullptr);

    static std::string accessibilityLabel(const TaskStep::Decision& decision);

    const TaskStep::Decision& decision() const { return decision_; }
    DecisionHeader* header() const { return header_; }
    QLabel* outcomeLabel() const { return outcome_; }
    // "checkmark" or "xmark".
    std::string outcomeSymbol() const;

  private:
    TaskStep::Decision decision_;
    DecisionHeader* header_;
    QLabel* outcomeIcon_;
    QLabel* outcome_;
};

}  // namespace tovin
