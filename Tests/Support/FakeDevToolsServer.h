#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovin::test {

// A DevTools endpoint on 127.0.0.1 for the connection's tests: a WebSocket server that takes one
// client at a time, records every message it receives and answers each command from a script.
// The script runs on the server's thread and returns the messages to send back, in order; by
// default every command gets {"id": id, "result": {}}. It stops in its destructor.
class FakeDevToolsServer {
  public:
    struct Message {
        std::string text;
        bool binary = false;
    };
    using Script = std::function<std::vector<Message>(const nlohmann::json& command)>;

    FakeDevToolsServer();
    ~FakeDevToolsServer();
    FakeDevToolsServer(const FakeDevToolsServer&) = delete;
    FakeDevToolsServer& operator=(const FakeDevToolsServer&) = delete;

    // "ws://127.0.0.1:<port>/devtools/browser/fake"
    std::string endpoint() const;
    int port() const;

    void script(Script script);
    // The messages received so far, as sent.
    std::vector<std::string> received() const;
    // Blocks until `count` messages arrived (or a generous while passed).
    void waitForReceived(std::size_t count) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tovin::test
