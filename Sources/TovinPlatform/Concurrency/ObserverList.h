#pragma once

#include <algorithm>
#include <cstddef>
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
        // The entries of dropped tokens go as new ones come too, not only when the list is told:
        // a list that is seldom told (the desktop's appearance) would otherwise keep one for every
        // view that ever followed it. Pruned when the list doubled since, so adding stays cheap.
        if (entries_.size() >= pruneAt_) {
            std::erase_if(entries_, [](const auto& entry) { return entry.expired(); });
            pruneAt_ = std::max<std::size_t>(kFirstPrune, 2 * entries_.size());
        }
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

    // The entries the list keeps, those of dropped tokens not yet pruned included (for tests).
    std::size_t kept() const { return entries_.size(); }

  private:
    static constexpr std::size_t kFirstPrune = 32;

    std::vector<std::weak_ptr<Callback>> entries_;
    std::size_t pruneAt_ = kFirstPrune;
};

}  // namespace tovin
