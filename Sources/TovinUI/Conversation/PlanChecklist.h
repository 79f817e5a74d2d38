#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "TovinCore/Task/TaskResult.h"
#include "TovinUI/Tokens.h"

class QLabel;

// A task's plan as a checklist: finished items ticked and struck through, the first unfinished
// item numbered by its place in the plan as the one in progress, the rest as empty circles. An
// item's evidence is its tooltip. An empty plan draws nothing. Plan texts are plain text.
//
// The rules (`current`, `look`, `accessibilityLabel`) are plain functions, safe on any thread.
//
// Threads: the widget on the main thread only.
namespace tovin {

class PlanChecklist final : public QWidget {
  public:
    struct Look {
        std::string symbol;  // "checkmark.circle.fill", "3.circle" or "circle"
        AdaptiveColor color;
        std::string stateWord;  // "done", "in progress" or "to do"

        friend bool operator==(const Look&, const Look&) = default;
    };

    // The first item not done; none when every item is done or the plan is empty.
    static std::optional<std::size_t> current(const std::vector<PlanItem>& plan);
    static Look look(const std::vector<PlanItem>& plan, std::size_t index);
    // "Compare the prices, in progress".
    static std::string accessibilityLabel(const std::vector<PlanItem>& plan, std::size_t index);

    explicit PlanChecklist(std::vector<PlanItem> plan, QWidget* parent = nullptr);

    void setPlan(std::vector<PlanItem> plan);
    const std::vector<PlanItem>& plan() const { return plan_; }

    // The rows, in plan order (for tests and screenshots).
    std::vector<QWidget*> rows() const;

  private:
    void rebuild();

    std::vector<PlanItem> plan_;
};

}  // namespace tovin
