#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "TovinCore/Task/TaskStep.h"
#include "TovinPlatform/Text/DateText.h"

class QLabel;

// One stretch of a task's timeline in readable form. Runs of like, finished, consecutive steps
// fold into one counted line ("Searched the web 8 times", "Ran 3 commands") whose detail gathers
// the details of the run, and only the last few folded lines show while the group is collapsed,
// the earlier ones behind a button ("5 earlier steps" / "Show fewer steps").
//
// The folding is plain logic on step values (`fold`, `merged`): pure, one pass, safe on any
// thread. The widget draws the folded lines as aligned StepLines, one per line id: a folded line
// keeps the id of its run's first step, so a growing run changes its text and count in place, and
// whether a line is open and whether the group is expanded survive new steps.
//
// Threads: the widget on the main thread only.
namespace tovin {

class StepLine;

class StepGroup final : public QWidget {
  public:
    // A line of the folded list, with the sum of the counts folded into it and the number of
    // steps it stands for (1 for a step that folded nothing).
    struct Line {
        TaskStep step;
        std::int64_t total = 1;
        std::int64_t run = 1;

        bool folded() const { return run > 1; }
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The fold text key of a step icon ("Searched the web %lld times"), or empty for an icon
    // that never folds.
    static std::string foldKey(std::string_view icon);
    // How many things one step stands for: 1 for a block step (commands, files read or made,
    // sheets), else the first whole number its text states, else 1.
    static std::int64_t count(const TaskStep& step);
    static std::vector<Line> fold(const std::vector<TaskStep>& steps);
    // The folded steps alone, in order, never more than given.
    static std::vector<TaskStep> merged(const std::vector<TaskStep>& steps);

    // How many lines hide behind the button: none while expanded, and a single earlier line is
    // never hidden.
    static std::int64_t hiddenCount(std::int64_t lines, std::int64_t visible, bool expanded);
    static bool showsButton(std::int64_t lines, std::int64_t visible);
    // "5 earlier steps", or "Show fewer steps" while expanded.
    static std::string buttonText(std::int64_t hidden, bool expanded);

    StepGroup(std::vector<TaskStep> steps, std::int64_t visible,
              text::DateText dates = text::DateText::current(), QWidget* parent = nullptr);

    // The stretch again, grown or changed: lines are kept by id, new ones fade in.
    void setSteps(std::vector<TaskStep> steps);

    bool expanded() const { return expanded_; }
    // Expands or collapses the group, as a click on the button does.
    void toggle();

    // For tests and screenshots: the button and the line views shown now, in order.
    QWidget* button() const;
    QString buttonLabel() const;
    std::vector<StepLine*> shownLines() const;
    StepLine* lineFor(const Uuid& id) const;

  private:
    class Button;
    void rebuild();
    void restyle();

    std::vector<TaskStep> steps_;
    std::int64_t visible_;
    text::DateText dates_;
    bool expanded_ = false;
    double turn_ = 0;
    Button* button_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* buttonText_ = nullptr;
    std::map<Uuid, StepLine*> lines_;
};

}  // namespace tovin
