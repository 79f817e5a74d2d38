#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {

class Clock;

// One copy of the app per account. The copy that runs holds an advisory whole-file lock (flock)
// on an empty file for as long as it lives, and listens on a Unix socket beside it; a later launch
// finds the lock held, asks the running copy over the socket to bring its window forward, waits a
// little for the lock to come free (the running copy may be quitting), and otherwise gives way.
// The socket only ever accepts a peer of the same user (checked with SO_PEERCRED, both ways).
//
// Threads: make it and call `yields` on the main thread; `activate` (given to `listen`) is called
// on the listener's own thread and must hand its work to the main thread.
class SingleInstance {
  public:
    enum class Outcome { acquired, heldElsewhere, unavailable };
    // What a later launch asks of the running copy: its window, or the command bar (the launch
    // switch a desktop's keyboard shortcut runs).
    enum class Request { activate, commandBar };

    struct Places {
        std::filesystem::path lock;    // $XDG_DATA_HOME/Tovin/instance.lock
        std::filesystem::path socket;  // $XDG_RUNTIME_DIR/tovin/instance.socket

        // The places for this account (the socket next to the lock without a runtime folder).
        static Places current();
    };

    // `clock` keeps the wait for the lock and its retries; it must outlive the object.
    SingleInstance(Places places, Clock& clock);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy runs, was asked to come forward, and this launch must end. False
    // when this process now holds the lock, or when no lock can be had and no other copy answers
    // (the launch goes on without it). Blocks for at most about 5 s.
    bool yields(Request request = Request::activate);

    // One attempt on the lock file, without waiting. Held for the life of the object.
    Outcome acquire();
    bool holdsLock() const { return lock_.get() >= 0; }

    // The lock holder answers later launches: `activate` brings the window forward and says
    // whether it could; `commandBar` (when given) answers a launch that asks for the command bar.
    // Does nothing unless this process holds the lock.
    void listen(std::function<bool()> activate, std::function<bool()> commandBar = {});

    // How long a later launch waits for the running copy to answer.
    static constexpr std::chrono::milliseconds answerWithin{1000};

  private:
    // A connection to the running copy, when one answers on the socket as this user.
    std::optional<UniqueFd> other() const;
    // Asks the running copy to come forward; true when it says it did.
    static bool bringForward(UniqueFd connection, Request request);
    void serve(std::stop_token stop);

    Places places_;
    Clock& clock_;
    UniqueFd lock_;
    UniqueFd listening_;
    UniqueFd wake_;  // an eventfd that ends the listener
    std::function<bool()> activate_;
    std::function<bool()> commandBar_;
    std::jthread listener_;
};

}  // namespace tovin
