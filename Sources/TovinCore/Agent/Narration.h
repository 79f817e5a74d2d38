#pragma once

#include <functional>

#include "TovinCore/Agent/TaskHook.h"

namespace tovin {

class TaskEvent;

// The task's event sink, for code that the agent loop reaches only through the computer chain and
// the planners: status lines, timeline steps, plans, found results and the draft and thinking
// text of a streaming reply. The task runner binds it around a run.
//
// Contract of the bound sink: callable from any thread, it never blocks on the person or on I/O
// and never throws; the events it is given for one task are applied in the order they were given
// and before the task's final event (the runner feeds them through the same FIFO as the loop's
// own events), so a later draft never lands before an earlier one and nothing is narrated after
// the task ended. Once the runner is gone, events are dropped. Outside a task nothing is bound
// and `say` drops the event.
class Narration {
  public:
    using Say = std::function<void(const TaskEvent& event)>;
    using Hook = TaskHook<Narration, Say>;
    using Binding = Hook::Binding;

    // The bound sink, or an empty function outside a task.
    static Say sink() { return Hook::current(); }

    // Hands `event` to the bound sink; does nothing outside a task.
    static void say(const TaskEvent& event) {
        if (const Say bound = sink()) {
            bound(event);
        }
    }

    Narration() = delete;
};

}  // namespace tovin
