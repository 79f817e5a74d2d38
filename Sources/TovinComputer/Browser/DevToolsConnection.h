#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TovinComputer/Browser/DevToolsTransport.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Json/JsonFwd.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {

// A DevTools link to a Chromium browser that Tovin started with "--remote-debugging-pipe". The
// browser listens on no port: DevTools reaches it only over the pipe its starter holds, and the
// starter passes it on to other programs of this user (the app's page engine reaching the
// driver's browser, the driver reaching the browser the app started) through a relay socket.
//
// So a connection is one of two kinds:
//  - over the pipe (`overPipe`): the starter's own link. `relay` serves it at a Unix socket in the
//    browser's private profile folder; a peer of another user is dropped before it is read
//    (SO_PEERCRED). A relay client's commands reach the browser under ids of this connection and
//    their replies go back under the client's own ids; the sessions a client attached are
//    detached when it goes. Of the events, only the browser's download events are passed on, to
//    every client (whoever set the browser's download behaviour learns what became of a download),
//    and the events of a page session to the client that attached it (the domains it enabled
//    there: the dialogs it answers, the requests it follows).
//  - to a relay socket (`make`): what everyone else holds.
// Messages on both are JSON objects each ended by a NUL byte; a message may be up to 32 MiB (a
// screenshot comes back in one). Commands are matched to replies by id; events go to the listener,
// when one is set, and are dropped otherwise, but for a page session's detachment: the browser
// answers none of that session's waiting commands (its page closed under them), so they fail at
// once ("No session with given id…"), and a relay client's get that error as their reply.
// Closing the pipe makes the browser quit.
//
// Ownership and threads: made by `make` or `overPipe` and held in a shared_ptr. One I/O thread
// reads and writes the pipe or socket and serves the relay's clients (writes queued, one at a
// time per descriptor); each command's time-out is a job on the injected clock that holds the
// connection's waiters weakly. Any thread may call anything. Closed is final; then every waiting
// and later command fails with `Failure::closed()`, and the relay stops and removes its socket.
class DevToolsConnection final : public DevToolsTransport {
  public:
    class Failure : public DevToolsFailure {
      public:
        static Failure timedOut(const std::string& method) {
            return Failure(Kind::timedOut, method, "DevTools command timed out: " + method);
        }
        static Failure failed(const std::string& message) {
            return Failure(Kind::failed, message, message);
        }
        static Failure closed() { return Failure(Kind::closed, {}, "DevTools connection closed"); }

      private:
        using DevToolsFailure::DevToolsFailure;
    };

    // A connection to the relay socket at `endpoint` (its path), not yet connected.
    static std::shared_ptr<DevToolsConnection> make(std::string endpoint,
                                                    Clock& clock = SystemClock::shared());
    // A connection over a browser's DevTools pipe: `fromBrowser` is read (the browser writes its
    // descriptor 4), `toBrowser` written (its descriptor 3). Not yet started.
    static std::shared_ptr<DevToolsConnection> overPipe(UniqueFd fromBrowser, UniqueFd toBrowser,
                                                        Clock& clock = SystemClock::shared());

    ~DevToolsConnection() override;
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Connects (to the relay socket) and starts reading; called once, before any command. Throws
    // `Failure::closed()` when the socket cannot be reached or belongs to another user.
    void start();

    // Hears the events this connection receives: each one's method and parameters, on the I/O
    // thread (so it must not wait on this connection), until the connection closes. Replaces the
    // listener before; any thread.
    using EventListener = std::function<void(const std::string& method, const Json& params)>;
    void listen(EventListener listener);
    // The same, with the page session an event came from (empty for the browser's own).
    using SessionEventListener = std::function<void(const std::string& method, const Json& params,
                                                    const std::string& session)>;
    void listen(SessionEventListener listener);

    // Serves this connection's browser at the Unix socket `socket` until the connection closes
    // (see above). Only for a started connection over a pipe; called at most once. Throws Error
    // when the socket can't be made (its folder must be this user's own; it is made 0700).
    void relay(const std::filesystem::path& socket);

    std::string call(const std::string& method, std::string_view params,
                     const std::optional<std::string>& session, Clock::Duration timeout,
                     std::stop_token stop) override;
    // Sends a command without waiting for its answer, which is dropped: what a listener must do
    // on the I/O thread. Any thread; nothing when the connection is closed.
    void post(const std::string& method, const Json& params,
              const std::optional<std::string>& session);
    // Queues every command before waiting for the first answer: one wait for all of them.
    std::vector<std::string> callInOrder(const std::vector<Command>& commands,
                                         const std::optional<std::string>& session,
                                         Clock::Duration timeout, std::stop_token stop) override;
    // The session is not looked at: the connection is open or closed as a whole.
    bool isOpen(const std::optional<std::string>& session) override;
    // Closes the whole connection.
    void close(const std::optional<std::string>& session) override;
    // Fails every waiting command with `Failure::closed()` and closes the pipe or socket.
    // Idempotent.
    void close();
    bool isClosed() const;

  private:
    struct State;
    struct Sent;
    // Queues one command; its answer is waited for with `finish`.
    Sent send(const std::string& method, std::string_view params,
              const std::optional<std::string>& session, Clock::Duration timeout);
    std::string finish(Sent& sent, std::stop_token stop);
    explicit DevToolsConnection(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
};

}  // namespace tovin
