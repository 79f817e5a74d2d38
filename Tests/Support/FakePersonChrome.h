#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Browsing/BrowseError.h"
#include "TovinCore/Browsing/BrowserTab.h"
#include "TovinDaemon/Browsing/ChromeTabs.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

// The person's Chrome for the browsing-computer and back-end tests: chosen or not as set, one
// given tab for every task (none while not chosen, or when `unreachable`), and an in-memory list
// of allowed sites. Header-only: it needs the back end's headers, which the support library does
// not link.
//
// Safe to drive from task threads while the test reads it.
class FakePersonChrome : public ChromeTabs {
  public:
    explicit FakePersonChrome(std::shared_ptr<BrowserTab> tab = nullptr, bool chosen = true)
        : tab_(std::move(tab)), chosen_(chosen) {}

    void choose(bool chosen) {
        std::lock_guard lock(mutex_);
        chosen_ = chosen;
    }
    // From now on `tab` throws BrowseError chromeUnavailable (true) or gives the tab again.
    void unreachable(bool unreachable) {
        std::lock_guard lock(mutex_);
        unreachable_ = unreachable;
    }
    int tabRequests() const {
        std::lock_guard lock(mutex_);
        return tabRequests_;
    }
    std::vector<std::string> allowed() const {
        std::lock_guard lock(mutex_);
        return sites_;
    }

    bool isChosen() override {
        std::lock_guard lock(mutex_);
        return chosen_;
    }
    std::shared_ptr<BrowserTab> tab(std::stop_token stop) override {
        throwIfStopped(stop);
        std::lock_guard lock(mutex_);
        ++tabRequests_;
        if (!chosen_) {
            return nullptr;
        }
        if (unreachable_) {
            throw BrowseError(BrowseError::Kind::chromeUnavailable);
        }
        return tab_;
    }
    FastBrowse::ChromeSites sites() override {
        return FastBrowse::ChromeSites{
            .list =
                [this] {
                    std::lock_guard lock(mutex_);
                    return sites_;
                },
            .allow =
                [this](const std::string& host) {
                    std::lock_guard lock(mutex_);
                    sites_.push_back(host);
                },
        };
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<BrowserTab> tab_;
    bool chosen_ = true;
    bool unreachable_ = false;
    int tabRequests_ = 0;
    std::vector<std::string> sites_;
};

}  // namespace tovin::test
