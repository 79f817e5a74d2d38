#pragma once

#include <utility>

#include "TovinPlatform/Concurrency/TaskContext.h"

namespace tovin {

// One task-local value that code deep inside a task reads without being handed it (the hooks of
// Narration.h, Approvals.h, TakeOver.h and Activity.h). `Tag` keeps hooks of the same value type
// apart; `Value` is a function or a shared pointer, empty meaning "nothing bound".
//
// A binding lives in the thread's TaskContext, like TaskScope's: it reaches threads started with
// TaskContext::spawn and closures wrapped with TaskContext::bind inside its scope, and nothing
// else, so tasks running side by side each see their own. Binding an empty value hides an outer
// binding for the inner scope. Outside every binding the value reads empty.
template <class Tag, class Value>
class TaskHook {
    struct Bound {
        Value value;
    };

  public:
    // Binds `value` for this object's lifetime on this thread (and work carried from it). Made
    // and destroyed on one thread, in nested order.
    class Binding {
      public:
        explicit Binding(Value value) : scope_(binding(TaskContext::current(), std::move(value))) {}
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

      private:
        TaskContext::Scope scope_;
    };

    // The value bound here, or an empty one.
    static Value current() {
        if (auto bound = TaskContext::current().template get<Bound>()) {
            return bound->value;
        }
        return Value{};
    }

    // `context` with `value` bound, for work set up before it is carried.
    static TaskContext binding(const TaskContext& context, Value value) {
        if (!value) {
            return context.template without<Bound>();
        }
        return context.with(Bound{std::move(value)});
    }

    TaskHook() = delete;
};

}  // namespace tovin
