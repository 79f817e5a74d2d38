#pragma once

#include <functional>
#include <string>
#include <utility>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A press or a navigation met the page's question before it is left (what was typed there would
// be lost) and the browser stayed on the page, as it does unless the person agreed to leave.
// Thrown by the computer's perform; the approval guard asks the person and, with their yes,
// calls `leave`, which does the act again, leaving the page this time. Not called, the page stays
// as it is.
class PageAskedToStay : public Error {
  public:
    static constexpr const char* stayed =
        "The page asked whether to leave it, as what was typed there is not saved; Tovin stayed "
        "on it.";

    explicit PageAskedToStay(std::function<void()> leave)
        : Error(stayed), leave_(std::move(leave)) {}

    // Does the act again, answering the page's question by leaving; on the task's thread. What
    // the act throws then is the act's.
    void leave() const {
        if (leave_) {
            leave_();
        }
    }

  private:
    std::function<void()> leave_;
};

}  // namespace tovin
