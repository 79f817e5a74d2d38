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
// on an empty file for as long as it lives, in the data folder and in the runtime folder alike, so
// that a folder that can't be written (or a lock file that can only be read) still leaves one lock
// that holds; it listens on a Unix socket in the runtime folder. A later launch finds a lock held
// and asks the running copy over the socket to bring its window forward: when it says it did, the
// launch ends at once; when nobody answers (the copy is still starting, or quitting and no longer
// listening), it waits a little for the lock to come free and otherwise gives way. The socket only
// ever accepts a peer of the same user (checked with SO_PEERCRED, both ways).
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
        // $XDG_RUNTIME_DIR/tovin/instance.lock; none without a runtime folder.
        std::filesystem::path runtimeLock = {};

        // The places for this account (the socket next to the lock without a runtime folder).
        static Places current();
    };

    // `clock` keeps the wait for the lock and its retries; it must outlive the object.
    SingleInstance(Places places, Clock& clock);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another copy runs and this launch must end: at once when the running copy says it
    // came forward (or showed the command bar, for `Request::commandBar`), else once the lock stayed
    // held for `lockWait`. False when this process now holds the lock, or when no lock can be had
    // and no other copy answers (the launch goes on without it).
    bool yields(Request request = Request::activate);

    // One attempt on the lock files, without waiting. Held for the life of the object.
    Outcome acquire();
    bool holdsLock() const { return lock_.get() >= 0 || runtimeLock_.get() >= 0; }

    // The lock holder answers later launches: `activate` brings the window forward and says
    // whether it could; `commandBar` (when given) answers a launch that asks for the command bar.
    // Does nothing unless this process holds the lock.
    void listen(std::function<bool()> activate, std::function<bool()> commandBar = {});
    // The copy is quitting: later launches get no answer (and wait for the lock) from now on.
    void stopListening();

    // How long a launch that got no answer waits for a held lock: a quitting copy lets go.
    static constexpr std::chrono::seconds lockWait{5};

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
    UniqueFd runtimeLock_;
    UniqueFd listening_;
    UniqueFd wake_;  // an eventfd that ends the listener
    std::function<bool()> activate_;
    std::function<bool()> commandBar_;
    std::jthread listener_;
};

}  // namespace tovin
