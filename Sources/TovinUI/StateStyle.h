#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinCore/Specialists/Specialist.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinUI/Tokens.h"

// The one look of a task's state and of a specialist's colour, used by every place that shows
// them, and the state symbol view.
namespace tovin {

// English, no look-up ("Didn’t finish"); views show it through loc().
std::string_view label(TaskState state);
AdaptiveColor tint(TaskState state);
// The symbol's name (see Symbol).
std::string_view symbol(TaskState state);

// A task's status line as rows and headers show it: without any of the Markdown marks * _ ` # >
// (removed, not replaced), so "**Saved** `a.pdf`" reads "Saved a.pdf"; of a status longer than a
// line shows (a whole reply), its beginning (statusLinePart).
std::string plainStatus(std::string_view status);

// The beginning of a status, as much as one line can show: its first 512 bytes, never cut inside
// a character.
std::string_view statusLinePart(std::string_view status);

// The longest status a view keeps of its own in viewCopy: some fifteen thousand words, as much of
// a reply as shows before "Show all".
constexpr std::size_t keptStatusBytes = 100'000;

// A copy of `task` for a view to keep. A status longer than keptStatusBytes (a whole reply) is
// kept as its beginning, never copied whole on the way: the whole stays with the store, which a
// view reads in place when it needs more. Any other task is copied as it is.
TovinTask viewCopy(const TovinTask& task);

AdaptiveColor color(Specialist::Tint tint);
// English, no look-up ("Coral").
std::string_view label(Specialist::Tint tint);

// A task state's symbol in the state's colour, read out as the state's name. It turns while the
// state is running, unless the person asks for reduced motion. The caller's font decides its
// size. `now` drives the turn (injected for tests).
class StateSymbol final : public QWidget {
  public:
    // One turn per this many seconds.
    static constexpr double secondsPerTurn = 1.0;

    explicit StateSymbol(TaskState state, QWidget* parent = nullptr,
                         std::function<Date()> now = &Date::now);

    TaskState state() const { return state_; }
    void setState(TaskState state);

    // Whether the symbol is turning now.
    bool isTurning() const;
    // The angle drawn, in degrees.
    double angle() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    TaskState state_;
    std::function<Date()> now_;
    int timer_ = 0;
};

}  // namespace tovin
