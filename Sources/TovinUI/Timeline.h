#pragma once

#include <string_view>
#include <vector>

#include <QWidget>

#include "TovinCore/Task/TaskStep.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/Tokens.h"

namespace tovin {

// How a step's status is marked in a timeline row.
struct TimelineMark {
    std::string_view symbol;
    AdaptiveColor color;
    bool small = false;  // drawn at the small image scale
};

TimelineMark timelineMark(TaskStep::Status status);
// The status in words, read out with the row (English, no look-up): "Didn’t work".
std::string_view timelineAccessibilityValue(TaskStep::Status status);

// One step: its status mark, its text verbatim and, unless the step is still pending, the time
// it was recorded.
class TimelineRow final : public QWidget {
  public:
    TimelineRow(const TaskStep& step, const text::DateText& dates, QWidget* parent = nullptr);
};

// A task's steps as a plain list, one row each, in the order given.
class Timeline final : public QWidget {
  public:
    explicit Timeline(const std::vector<TaskStep>& steps,
                      text::DateText dates = text::DateText::current(), QWidget* parent = nullptr);

    void setSteps(const std::vector<TaskStep>& steps);

  private:
    text::DateText dates_;
};

}  // namespace tovin
