#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tovin {

// Callbacks told of a change on the thread that makes it, for state that lives on one thread (the
// interface's main thread). `add` returns a token; dropping the token unregisters the callback, so
// a view that goes away is never called again. A callback may add or drop tokens while it runs;
// one added during a notification is first told of the next change.
//
// Threads: not thread-safe; one thread owns the list and every token.
template <class... Args>
class ObserverList {
  public:
    using Callback = std::function<void(Args...)>;
    using Token = std::shared_ptr<void>;

    [[nodiscard]] Token add(Callback callback) {
        auto held = std::make_shared<Callback>(std::move(callback));
        entries_.push_back(held);
        return held;
    }

    void notify(const Args&... args) {
        std::erase_if(entries_, [](const auto& entry) { return entry.expired(); });
        const auto snapshot = entries_;
        for (const auto& entry : snapshot) {
            if (const auto callback = entry.lock()) {
                (*callback)(args...);
            }
        }
    }

  private:
    std::vector<std::weak_ptr<Callback>> entries_;
};

}  // namespace tovin
