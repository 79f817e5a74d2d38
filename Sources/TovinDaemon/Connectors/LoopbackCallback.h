#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The small web server behind a sign-in's redirect address, "http://127.0.0.1:<port>/callback",
// made for one sign-in attempt: it listens on 127.0.0.1 (a port the system picks), answers each
// request with a short plain-text page, and hands the query of the first callback that carries
// the attempt's `state` to the waiting sign-in.
//
// A callback with another state (any local program can send one) gets a failure page and is
// ignored. A callback with the state and an "error" completes the wait like any other, and its
// page says that the sign-in did not finish; the sign-in reads the error from the parameters.
//
// Threads: one reader thread accepts and answers connections, one request read (at most
// 16,384 bytes) each. `wait` and `stop` may be called from any thread; the destructor stops and
// joins the reader.
class LoopbackCallback {
  public:
    using Parameters = std::map<std::string, std::string>;

    // What one request gets: the whole reply, and the parameters when it completes the wait.
    struct Handled {
        std::string reply;
        std::optional<Parameters> callback;
    };

    // Starts listening. Throws Error when no socket can be opened.
    explicit LoopbackCallback(std::string state, Clock& clock);
    ~LoopbackCallback();
    LoopbackCallback(const LoopbackCallback&) = delete;
    LoopbackCallback& operator=(const LoopbackCallback&) = delete;

    int port() const { return port_; }

    // The parameters of the callback, also of one that came before the wait. Throws AppError
    // failed "Sign-in timed out" when `timeout` passes on the clock first, "Sign-in stopped"
    // after `stop`, and Cancelled when `stop` (the token) is requested.
    Parameters wait(Clock::Duration timeout, std::stop_token stop);
    // No new connection is answered; a pending wait fails. Harmless more than once.
    void stop();

    // One request's bytes as the reader handles them, for the expected `state`.
    static std::optional<Handled> handle(std::string_view request, std::string_view state);
    // The query parameters of a request target: items without "=" dropped, values
    // percent-decoded ("+" stays), the first of a repeated name wins.
    static Parameters parameters(std::string_view target);

  private:
    void serve(std::stop_token stop);
    void deliver(Parameters parameters);

    const std::string state_;
    Clock* clock_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that ends the reader's poll
    int port_ = 0;

    std::mutex mutex_;
    std::optional<Parameters> answer_;
    bool stopped_ = false;
    std::stop_source arrived_;  // requested when a callback or a stop comes

    std::jthread reader_;
};

}  // namespace tovin
