#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Support/LoopbackServer.h"

namespace tovin::test {

// A chat-completions server on 127.0.0.1 standing in for the model a person runs on this computer
// and names as the "Other" local assistant: the app's tool planner speaks to it with its own
// requests (streamed or whole, with its tools), and each reply is what `reply` answers for the
// request: words, tool calls, or both. The conversation the planner sent is the request's
// "messages". "/v1/models" lists the one model "scripted".
//
//     test::ScriptedChatServer model([&](const nlohmann::json& request) {
//         return test::ScriptedChatServer::Turn{.calls = {{"desktop-apps__look_at_app",
//                                                          {{"app", "Calculator"}}}}};
//     });
//     ... assistant settings: provider local, app other, address model.url() ...
//
// `reply` runs on the server's threads, one request at a time. Safe from any thread.
class ScriptedChatServer {
  public:
    struct Call {
        std::string name;
        nlohmann::json arguments;
    };
    struct Turn {
        std::string text;
        std::vector<Call> calls;
    };
    using Reply = std::function<Turn(const nlohmann::json& request)>;

    explicit ScriptedChatServer(Reply reply);

    // The server's base address, "http://127.0.0.1:<port>".
    std::string url() const;
    // Every chat request received, in order.
    std::vector<nlohmann::json> requests() const;

    // The text of the newest tool result in a request's conversation; empty when it has none.
    static std::string lastToolResult(const nlohmann::json& request);
    // Whether the request offers a tool of this name.
    static bool offers(const nlohmann::json& request, const std::string& tool);

  private:
    LoopbackReply answer(const LoopbackRequest& request);

    Reply reply_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> requests_;
    int calls_ = 0;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace tovin::test
