#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class UserDefaults;

// The state and the rules of the usage-counts switch: the switch position and the install
// identifier, read once when the control is made and afterwards only after its own changes (it
// does not watch the user defaults). Every change is written through at once.
//
// Switching off empties the queue of recorded events and keeps the identifier. "Reset" gives a
// new identifier and also empties the queue: an event recorded before it would otherwise go out
// later under the new identifier and link the two.
//
// Threads: the main thread; the emptying of the queue runs on the services' worker, not waited for.
class UsageCountsToggleModel {
  public:
    struct Services {
        std::shared_ptr<UserDefaults> defaults;
        // Empties the queue of recorded events (UsageCounts::shared().discard() in the app).
        std::function<void()> discard;
        // Runs a job off the main thread (a detached thread in the app).
        std::function<void(std::function<void()>)> worker;

        static Services standard();
    };

    using Token = ObserverList<>::Token;

    explicit UsageCountsToggleModel(bool detailed = false,
                                    Services services = Services::standard());

    bool detailed() const { return detailed_; }
    bool on() const { return on_; }
    const std::optional<std::string>& id() const { return id_; }

    // The person flipped the switch.
    void change(bool on);
    // "Reset": a new random identifier.
    void reset();

    // The "Install id" row: detailed, on and an identifier stored.
    bool showsIdentifier() const;
    // The identifier's first 8 characters and "…".
    std::string shortID() const;

    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void discardQueued();

    bool detailed_;
    Services services_;
    bool on_ = false;
    std::optional<std::string> id_;
    ObserverList<> observers_;
};

}  // namespace tovin
