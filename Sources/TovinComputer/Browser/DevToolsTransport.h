#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

// How a DevTools command failed, shared by every transport (the WebSocket connection to a browser
// Tovin started, the link to the person's Chrome), so the page engine can tell the browser's
// error reply from a link that is gone without knowing which transport it holds. Carries no
// person-facing wording; `what()` is for logs.
class DevToolsFailure : public Error {
  public:
    enum class Kind {
        timedOut,  // no reply within the command's time-out; `text` is the method
        failed,    // the browser's error reply; `text` is its message
        closed,    // the transport was or became closed
    };

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    bool operator==(const DevToolsFailure& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

  protected:
    DevToolsFailure(Kind kind, std::string text, const std::string& description)
        : Error(description), kind_(kind), text_(std::move(text)) {}

  private:
    Kind kind_;
    std::string text_;
};

// The channel through which a page engine sends one DevTools command and gets its result.
//
// Threads: every member may be called from any thread; commands may overlap.
class DevToolsTransport {
  public:
    virtual ~DevToolsTransport() = default;

    // Sends `method` with `params` (the JSON text of the parameter object; anything that is not a
    // JSON object or array counts as {}) to `session` (absent for browser-level commands) and
    // returns the JSON text of the result object. Throws a DevToolsFailure on a time-out, an error
    // reply or a closed transport; Cancelled when `stop` comes first.
    virtual std::string call(const std::string& method, std::string_view params,
                             const std::optional<std::string>& session, Clock::Duration timeout,
                             std::stop_token stop) = 0;
    struct Command {
        std::string method;
        std::string params;
    };
    // Sends `commands` to `session` in order and returns their results in that order. The
    // browser handles one session's commands in the order they come, so a transport may send
    // each without waiting for the answer before it (this default does wait). Fails as `call`
    // does, with the first failure; the commands after a failed one may have been sent.
    virtual std::vector<std::string> callInOrder(const std::vector<Command>& commands,
                                                 const std::optional<std::string>& session,
                                                 Clock::Duration timeout, std::stop_token stop) {
        std::vector<std::string> results;
        for (const Command& command : commands) {
            results.push_back(call(command.method, command.params, session, timeout, stop));
        }
        return results;
    }
    // True while commands for `session` can still be sent.
    virtual bool isOpen(const std::optional<std::string>& session) = 0;
    // Ends what `session` stands for (a whole connection, or one tab of the person's Chrome).
    virtual void close(const std::optional<std::string>& session) = 0;
};

}  // namespace tovin
