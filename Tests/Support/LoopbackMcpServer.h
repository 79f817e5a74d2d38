#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/LoopbackServer.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin::test {

// A remote MCP app on 127.0.0.1 for the connector tests: answers "initialize",
// "notifications/initialized" (202, no body), "tools/list" and "tools/call" at "/mcp", as one
// JSON body or as an event stream (a notification first, then the answer). It can name a
// session id on its initialize answer, then forget the session (404 to the old id from then
// on), and refuse the next requests with a status. Every request is recorded.
class LoopbackMcpServer {
  public:
    enum class Answer { json, events };

    LoopbackMcpServer();

    std::string url() const;

    LoopbackMcpServer& answerAs(Answer answer);
    LoopbackMcpServer& nameSession(std::string id);
    // From now on the named session is unknown; the next initialize names `next`.
    LoopbackMcpServer& forgetSession(std::string next);
    // The next request gets this status (queued, one per request).
    LoopbackMcpServer& refuseNext(int status);
    LoopbackMcpServer& tools(const Json& list);
    // The result of "tools/call" for `name`; a tool without one answers a JSON-RPC error.
    LoopbackMcpServer& toolResult(const std::string& name, const Json& result);
    // The raw reply to the next request, in place of the usual one.
    LoopbackMcpServer& replyNext(LoopbackReply reply);

    std::vector<LoopbackRequest> requests() const;
    // The "method" of each request's body, in order.
    std::vector<std::string> methods() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    LoopbackServer server_;
};

}  // namespace tovin::test
