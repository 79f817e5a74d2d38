#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovin {

// The values that the code of one piece of work finds without being handed them: which task it
// works for, where streamed text goes, and the like. The kit knows none of them; later code
// declares a plain type per value and binds it:
//
//     struct TaskScope { Uuid id; };
//     TaskContext::Scope bound(TaskContext::current().with(TaskScope{id}));
//     ...
//     if (auto scope = TaskContext::current().get<TaskScope>()) use(scope->id);
//
// A context is an immutable bag keyed by type, cheap to copy (copies share everything). `with`
// and `without` make new contexts and never change this one. Values are shared-owned: a value
// (say a streaming sink) lives as long as any context that holds it, so as long as any thread
// working under it still runs. The values themselves are const; a value that must change (a
// counter, a log) is a handle to an object that guards itself.
//
// Threads: each thread has a current context, empty until a `Scope` binds one. A new thread does
// not inherit it; work carries it on purpose, through `spawn` (a new thread) or `bind` (a closure
// handed to a queue, an executor, a callback on another thread). A plain std::thread sees the
// empty context. Contexts themselves may be shared between threads freely.
class TaskContext {
    struct Entry {
        const void* type;
        std::shared_ptr<const void> value;
    };

    template <class T>
    static constexpr char typeTag = 0;

    template <class T>
    static const void* typeOf() {
        return &typeTag<std::remove_cvref_t<T>>;
    }

  public:
    // The empty context.
    TaskContext() = default;

    // The context bound to this thread (empty outside every Scope).
    static TaskContext current();

    // Binds a context to this thread for the Scope's lifetime (defined below).
    class Scope;

    // The bound value of type T, or null when there is none. The pointer shares the value's
    // ownership, so it stays valid after the scope ends.
    template <class T>
    std::shared_ptr<const T> get() const {
        for (const Entry& entry : entries()) {
            if (entry.type == typeOf<T>()) {
                return std::static_pointer_cast<const T>(entry.value);
            }
        }
        return nullptr;
    }

    template <class T>
    bool has() const {
        return get<T>() != nullptr;
    }

    // This context plus `value`, which replaces any value of the same type.
    template <class T>
    TaskContext with(T value) const {
        using Value = std::remove_cvref_t<T>;
        return withShared<Value>(std::make_shared<const Value>(std::move(value)));
    }

    // This context plus an already shared value (null removes the type, like `without`).
    template <class T>
    TaskContext withShared(std::shared_ptr<const T> value) const {
        auto next = std::make_shared<std::vector<Entry>>();
        next->reserve(entries().size() + 1);
        for (const Entry& entry : entries()) {
            if (entry.type != typeOf<T>()) {
                next->push_back(entry);
            }
        }
        if (value) {
            next->push_back(Entry{typeOf<T>(), std::move(value)});
        }
        return TaskContext(std::move(next));
    }

    // This context without a value of type T (so code below sees none even if an outer one had).
    template <class T>
    TaskContext without() const {
        return withShared<T>(nullptr);
    }

    bool empty() const { return entries().empty(); }

    // `fn` wrapped so that it runs under this context on whatever thread calls it.
    template <class F>
    auto bind(F&& fn) const;

    // Starts a thread that runs `fn` under the current context. `fn` may take the thread's
    // std::stop_token as its only argument; the returned std::jthread requests the stop and joins
    // when destroyed. As with any thread, an exception escaping `fn` ends the program: catch at
    // the top of `fn`.
    template <class F>
    static std::jthread spawn(F&& fn);

  private:
    explicit TaskContext(std::shared_ptr<const std::vector<Entry>> entries)
        : entries_(std::move(entries)) {}

    const std::vector<Entry>& entries() const;

    std::shared_ptr<const std::vector<Entry>> entries_;
};

// Binds a context to this thread for the Scope's lifetime and restores the previous one after.
// Scopes must end in the reverse order of their making, on the thread that made them.
class TaskContext::Scope {
  public:
    explicit Scope(TaskContext context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    TaskContext previous_;
};

template <class F>
auto TaskContext::bind(F&& fn) const {
    return [context = *this, fn = std::forward<F>(fn)](auto&&... args) mutable -> decltype(auto) {
        Scope scope(context);
        return std::invoke(fn, std::forward<decltype(args)>(args)...);
    };
}

template <class F>
std::jthread TaskContext::spawn(F&& fn) {
    return std::jthread(
        [context = current(), fn = std::forward<F>(fn)](std::stop_token stop) mutable {
            Scope scope(context);
            if constexpr (std::invocable<std::decay_t<F>&, std::stop_token>) {
                std::invoke(fn, std::move(stop));
            } else {
                std::invoke(fn);
            }
        });
}

}  // namespace tovin
