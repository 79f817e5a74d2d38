#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TovinCore/Agent/AppConnection.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A scripted connection to a connected app, for the connector and agent-loop tests.
//
// It offers the tools it was made with. `call` records the call, then answers with the next reply
// queued for that tool with `reply`, else with the handler set by `onCall`, else with the reply
// "ok". A tool it does not offer, a scripted failure (thrown once each, in order), and any call
// after `close` fail with FakeAppError.
//
// Safe to drive from a task thread while the test reads `calls()`. A stop request makes every
// call throw Cancelled before it does anything.
class FakeAppConnection : public AppConnection {
  public:
    struct Call {
        std::string tool;
        std::string arguments;
        friend bool operator==(const Call&, const Call&) = default;
    };

    explicit FakeAppConnection(std::vector<AppToolInfo> tools = {});

    // Scripting.
    void reply(const std::string& tool, std::string text);
    void onCall(std::function<std::string(const Call&)> handler);
    void failCall(std::string message);

    std::vector<Call> calls() const;
    bool isClosed() const;

    std::vector<AppToolInfo> listTools(std::stop_token stop) override;
    std::string call(const std::string& tool, const std::string& arguments,
                     std::stop_token stop) override;
    void close() noexcept override;

  private:
    mutable std::mutex mutex_;
    std::vector<AppToolInfo> tools_;
    std::map<std::string, std::deque<std::string>> replies_;
    std::function<std::string(const Call&)> handler_;
    std::deque<std::string> failures_;
    std::vector<Call> calls_;
    bool closed_ = false;
};

class FakeAppError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
