#pragma once

#include <functional>
#include <stop_token>

#include "TovinCore/Agent/TaskHook.h"

namespace tovin {

// Whether the person has taken the computer over from the task: true from their "take over"
// until they hand back; false once the runner is gone. Bound by the task runner around a run; read
// by the browsing sub-agent before and between its steps, which ends its browse when it is true.
// May block briefly on the runner; returns false at once when `stop` is requested. Callable from
// any thread. Outside a task nothing is bound, which reads as "not taken over".
class TakeOver {
  public:
    using IsActive = std::function<bool(std::stop_token stop)>;
    using Hook = TaskHook<TakeOver, IsActive>;
    using Binding = Hook::Binding;

    static IsActive isActive() { return Hook::current(); }

    // The bound probe's answer, false when nothing is bound.
    static bool active(std::stop_token stop) {
        const IsActive probe = isActive();
        return probe ? probe(std::move(stop)) : false;
    }

    TakeOver() = delete;
};

}  // namespace tovin
