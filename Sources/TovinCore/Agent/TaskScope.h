#pragma once

#include <optional>

#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// Which task the running code works for, without the identifier being passed down every call.
// The task runner binds the task's identifier around its whole run of the task; the trace, the
// file layer, the computers, the engines and the gates read it:
//
//     TaskScope::Binding bound(task.id);
//     ...                                   // anywhere below: TaskScope::id() == task.id
//
// The binding lives in the thread's TaskContext, so it reaches threads started with
// TaskContext::spawn and closures wrapped with TaskContext::bind, and nothing else. Tasks running
// side by side each see their own binding; an inner binding shadows an outer one for its lifetime.
// Reading is lock-free apart from the context itself and may happen on any thread.
class TaskScope {
  public:
    // The identifier read outside every task: 00000000-0000-0000-0000-000000000000.
    static constexpr Uuid outside = Uuid::zero();

    // Binds `id` for this object's lifetime on this thread (and work carried from it meanwhile);
    // binding nothing hides an outer binding. Made and destroyed on one thread, in nested order,
    // like TaskContext::Scope.
    class Binding {
      public:
        explicit Binding(std::optional<Uuid> id);
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

      private:
        TaskContext::Scope scope_;
    };

    // The identifier bound here, or nothing outside any task.
    static std::optional<Uuid> id();
    // The identifier bound here, or `outside`: for keying per-task state.
    static Uuid key();

    // `context` with `id` bound (or with no binding), for work set up before it is carried.
    static TaskContext binding(const TaskContext& context, std::optional<Uuid> id);

    TaskScope() = delete;

  private:
    struct Bound {
        Uuid id;
    };
};

}  // namespace tovin
