#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/TaskSpeaker.h"

namespace tovin {

class TextLine;

// The header of a task's page: the speaker's mascot with a dot in the task state's colour (it
// pulses while the task runs, unless the person asks for reduced motion), the task's title, and
// one line "<role> · <what the task is doing>". Read as one element: the title, then the value
// "<speaker>, <state>. <status>".
//
// The host (the task page) passes the task's title, status line as the back end wrote it, state
// and speaker (`TaskSpeaker::tovin()`, or one made from the task's specialist), and calls `set`
// again whenever one of them changes; the header keeps nothing else. `now` drives the pulse
// (injected for tests).
//
// Threads: the main thread only.
class ChatHeader final : public QWidget, public AccessibleElement {
  public:
    static constexpr double mascotSize = 28;
    static constexpr double dotSize = 8;
    // One pulse per this many seconds.
    static constexpr double secondsPerPulse = 1.2;

    // The status line's own text: the status without Markdown marks and trimmed; the state's
    // name when the task has finished or nothing is left; looked up through loc().
    static std::string statusText(std::string_view status, TaskState state);
    // The value read after the title: "Tovin, Running. Reading the invoice".
    static std::string accessibilityValue(std::string_view status, TaskState state,
                                          const TaskSpeaker& speaker);

    ChatHeader(std::string title, std::string status, TaskState state, TaskSpeaker speaker,
               QWidget* parent = nullptr, std::function<Date()> now = &Date::now);

    void set(std::string title, std::string status, TaskState state, TaskSpeaker speaker);

    // The two lines as drawn (before shortening to the width).
    QString titleLine() const;
    QString statusLine() const;
    // Whether the dot is pulsing now.
    bool isPulsing() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    QString accessibleValue() const override;

  protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    class Badge;

    void refresh();

    std::string title_;
    std::string status_;
    TaskState state_;
    TaskSpeaker speaker_;
    std::function<Date()> now_;
    Badge* badge_;
    TextLine* titleView_;
    TextLine* statusView_;
    int timer_ = 0;
};

}  // namespace tovin
