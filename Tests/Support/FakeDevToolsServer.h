#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovin::test {

// A DevTools relay socket for the connection's tests: a Unix socket server (NUL-ended JSON
// messages, as the relay speaks) that takes one client at a time, records every message it
// receives and answers each command from a script. The script runs on the server's thread and
// returns the messages to send back, in order; by default every command gets
// {"id": id, "result": {}}. It listens at `socket` (by default in a private folder of its own) and
// stops in its destructor.
class FakeDevToolsServer {
  public:
    struct Message {
        std::string text;
    };
    using Script = std::function<std::vector<Message>(const nlohmann::json& command)>;

    FakeDevToolsServer();
    explicit FakeDevToolsServer(const std::filesystem::path& socket);
    ~FakeDevToolsServer();
    FakeDevToolsServer(const FakeDevToolsServer&) = delete;
    FakeDevToolsServer& operator=(const FakeDevToolsServer&) = delete;

    // The socket's path.
    std::string endpoint() const;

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
