#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Connectors/AppToolInfo.h"

namespace tovin {

// One live connection to a connected app or service. The connector hub keeps one per connector,
// by the connector's name, and closes it when the connector goes away.
//
// Threads: every call blocks until done and may come from any thread; most connections run one
// call at a time.
// Cancellation: a stop request through `stop` ends a waiting call with Cancelled. Any other
// failure throws an error derived from Error.
class AppConnection {
  public:
    virtual ~AppConnection() = default;

    // The tools the app offers.
    virtual std::vector<AppToolInfo> listTools(std::stop_token stop) = 0;

    // Calls the tool named `tool` (its name at the app) with `arguments`, the JSON text of one
    // object, and gives the tool's reply as text.
    virtual std::string call(const std::string& tool, const std::string& arguments,
                             std::stop_token stop) = 0;

    // Ends the connection. Never fails; a connection that cannot end cleanly is dropped anyway.
    virtual void close() noexcept = 0;

    // Why a call of `tool` with `arguments` can't be done, known from what the connection last
    // saw without asking the app anything (an element shown disabled); none when it may be tried.
    // Asked before the person is asked to approve the call: a call that can't be done is never
    // put to them. Never blocks on the app.
    virtual std::optional<std::string> refusal(const std::string& /*tool*/,
                                               const std::string& /*arguments*/) {
        return std::nullopt;
    }

    // The options a dialog has chosen (checked or selected) when the call presses its confirming
    // button ("OK", "Apply", "Yes", an unnamed default), as the connection last saw the window,
    // by their words: what the press will do is theirs as much as its own. Empty for any other
    // call. Never blocks on the app.
    virtual std::vector<std::string> chosenWith(const std::string& /*tool*/,
                                                const std::string& /*arguments*/) {
        return {};
    }

  protected:
    AppConnection() = default;
    AppConnection(const AppConnection&) = default;
    AppConnection& operator=(const AppConnection&) = default;
};

}  // namespace tovin
