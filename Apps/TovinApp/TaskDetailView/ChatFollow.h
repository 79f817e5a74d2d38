#pragma once

#include <functional>

#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

// One sample of the conversation's scroll position: the offset of its top, the height of its
// whole content, and whether the visible part reaches within 32 points of the end.
struct ScrollSpot {
    static constexpr double slack = 32;

    double offset = 0;
    double height = 0;
    bool atBottom = true;

    static ScrollSpot make(double offset, double visibleHeight, double contentHeight) {
        return {offset, contentHeight, offset + visibleHeight >= contentHeight - slack};
    }

    friend bool operator==(const ScrollSpot&, const ScrollSpot&) = default;
};

// Whether a task's conversation follows its end. Following (`pinned`) holds while the person stays
// at the bottom; it ends when they scroll up or drag the content away from the bottom, and comes
// back when they reach the bottom again, write to the task, jump to the latest entry, or another
// task is shown. Only while neither `pinned` nor `atBottom` holds is the jump button shown.
//
// Observers are told after a flag changed value, never for a value set again.
//
// Threads: the main thread only.
class ChatFollow {
  public:
    bool pinned() const { return pinned_; }
    bool atBottom() const { return atBottom_; }
    // The person drags, touches or flicks the conversation (never a scroll the program makes).
    bool scrolling() const { return scrolling_; }

    void setPinned(bool on) { change(pinned_, on); }
    void setAtBottom(bool on) { change(atBottom_, on); }
    void setScrolling(bool on) { change(scrolling_, on); }

    // A new scroll sample, different from the one before.
    void sample(const ScrollSpot& before, const ScrollSpot& now) {
        setAtBottom(now.atBottom);
        if (now.atBottom) {
            setPinned(true);
            return;
        }
        // The person moved the content up (more than a point) while it did not shrink.
        if (now.offset < before.offset - 1 && now.height >= before.height - 1) {
            setPinned(false);
            return;
        }
        if (scrolling_) {
            setPinned(false);
        }
    }

    // The task's step count changed (not on first display): whether to scroll to the end. The
    // person's own new words follow again.
    bool stepsChanged(bool lastFromPerson) {
        if (lastFromPerson) {
            setPinned(true);
        }
        return pinned_;
    }
    // A help card came, changed or went: whether to scroll to the end.
    bool helpChanged() const { return pinned_; }
    // Another task is shown (also the first).
    void taskShown() {
        setPinned(true);
        setAtBottom(true);
    }
    bool showsJump() const { return !pinned_ && !atBottom_; }
    // The jump button: follows again; the caller then scrolls to the end.
    void jump() { setPinned(true); }

    using Token = ObserverList<>::Token;
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void change(bool& field, bool value) {
        if (field == value) {
            return;
        }
        field = value;
        observers_.notify();
    }

    bool pinned_ = true;
    bool atBottom_ = true;
    bool scrolling_ = false;
    ObserverList<> observers_;
};

// Notices the moment the person starts writing: the text going from empty to not empty. The
// value it is first given, and every later change that keeps the text empty or not empty, calls
// nothing.
//
// Threads: the main thread only.
class WritingWatch {
  public:
    WritingWatch(bool startsEmpty, std::function<void()> started)
        : empty_(startsEmpty), started_(std::move(started)) {}

    void textChanged(bool empty) {
        if (empty == empty_) {
            return;
        }
        empty_ = empty;
        if (!empty && started_) {
            started_();
        }
    }

  private:
    bool empty_;
    std::function<void()> started_;
};

}  // namespace tovin
