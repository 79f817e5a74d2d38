#pragma once

#include <mutex>
#include <vector>

#include "TovinCore/Memory/MemoryFacts.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A memory for app-side tests: facts kept in a list, newest remembered first; each call is
// counted, and `failNext` makes the next calls throw. Thread-safe.
class FakeMemoryFacts final : public MemoryFacts {
  public:
    std::vector<MemoryItem> facts() override {
        std::lock_guard lock(mutex_);
        ++factsCalls_;
        throwIfFailing();
        return items_;
    }
    void remember(const MemoryItem& item) override {
        std::lock_guard lock(mutex_);
        throwIfFailing();
        std::erase_if(items_, [&](const MemoryItem& each) { return each.id == item.id; });
        items_.insert(items_.begin(), item);
    }
    void forget(const std::vector<Uuid>& ids) override {
        std::lock_guard lock(mutex_);
        throwIfFailing();
        for (const Uuid& id : ids) {
            std::erase_if(items_, [&](const MemoryItem& each) { return each.id == id; });
        }
    }

    // ---- For the test ----
    void setItems(std::vector<MemoryItem> items) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
    }
    std::vector<MemoryItem> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    int factsCalls() const {
        std::lock_guard lock(mutex_);
        return factsCalls_;
    }
    void failNext(int calls) {
        std::lock_guard lock(mutex_);
        failures_ = calls;
    }

  private:
    void throwIfFailing() {
        if (failures_ > 0) {
            --failures_;
            throw Error("The memory could not be reached.");
        }
    }

    mutable std::mutex mutex_;
    std::vector<MemoryItem> items_;
    int factsCalls_ = 0;
    int failures_ = 0;
};

}  // namespace tovin
