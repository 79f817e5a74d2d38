#pragma once

#include "TovinPlatform/Concurrency/Clock.h"

#include <chrono>
#include <optional>

namespace tovin {

// Turns presses and releases of the talk key into the gesture's events: hold to talk, and a
// double tap that switches hands-free listening. A plain value; its owner calls keyDown only on a
// change from up to down and keyUp only on a change from down to up, with the steady clock's now.
struct TalkKeyGesture {
    enum class Event { startHolding, endHolding, toggleHandsFree, none };

    // The longest press that still counts as a tap (inclusive).
    Clock::Duration tapMax = std::chrono::milliseconds(250);
    // The longest time from a tap's release to the next press for a double tap (inclusive).
    Clock::Duration gapMax = std::chrono::milliseconds(400);

    Event keyDown(Clock::TimePoint now);
    Event keyUp(Clock::TimePoint now);

  private:
    std::optional<Clock::TimePoint> pressedAt_;
    std::optional<Clock::TimePoint> lastTapAt_;
};

}  // namespace tovin
