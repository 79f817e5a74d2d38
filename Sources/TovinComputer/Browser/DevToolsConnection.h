#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "TovinComputer/Browser/DevToolsTransport.h"
#include "TovinPlatform/Concurrency/SystemClock.h"

namespace tovin {

// A WebSocket link to the DevTools endpoint of a Chromium browser that Tovin started with a
// private profile and "--remote-debugging-port=0". One connection serves one page.
//
// The browser listens on a loopback port for as long as it runs, and the port answers whoever
// connects: another account on this computer, or a sandboxed command run with the network on,
// can drive the browser while it runs. (A pipe would avoid that, but serves only the process
// that started the browser, and the computer-use driver is a second process on the same browser.)
//
// Commands are JSON objects matched to replies by id; events are dropped. Messages may be up to
// 32 MiB (a screenshot comes back in one). No Origin header is sent.
//
// Ownership and threads: made by `make` and held in a shared_ptr. One I/O thread reads and
// writes the socket (writes queued, one at a time); each command's time-out is a job on the
// injected clock that holds the connection's waiters weakly. Any thread may call anything.
// Closed is final; then every waiting and later command fails with `Failure::closed()`.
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

    // A connection to `endpoint` ("ws://127.0.0.1:<port>/devtools/..."), not yet connected.
    static std::shared_ptr<DevToolsConnection> make(std::string endpoint,
                                                    Clock& clock = SystemClock::shared());

    // The browser's WebSocket address from the "DevToolsActivePort" file in its profile folder;
    // nothing while the file is missing or not (yet) complete.
    static std::optional<std::string> endpoint(const std::filesystem::path& profile);

    ~DevToolsConnection() override;
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Connects and starts reading; called once, before any command. Throws `Failure::closed()`
    // when the endpoint cannot be reached.
    void start();

    std::string call(const std::string& method, std::string_view params,
                     const std::optional<std::string>& session, Clock::Duration timeout,
                     std::stop_token stop) override;
    // The session is not looked at: the connection is open or closed as a whole.
    bool isOpen(const std::optional<std::string>& session) override;
    // Closes the whole connection.
    void close(const std::optional<std::string>& session) override;
    // Fails every waiting command with `Failure::closed()` and closes the socket (code 1000).
    // Idempotent.
    void close();
    bool isClosed() const;

  private:
    struct State;
    DevToolsConnection(std::string endpoint, Clock& clock);

    std::unique_ptr<State> state_;
};

}  // namespace tovin
