#include "Support/LoopbackMcpServer.h"

#include <nlohmann/json.hpp>

namespace tovin::test {

struct LoopbackMcpServer::State {
    std::mutex mutex;
    Answer answer = Answer::json;
    std::optional<std::string> session;
    std::optional<std::string> forgotten;
    std::deque<int> refusals;
    std::deque<LoopbackReply> raw;
    Json tools = Json::array();
    std::map<std::string, Json> results;
};

namespace {

LoopbackReply mcpAnswer(const Json& message, LoopbackMcpServer::Answer answer,
                        const std::optional<std::string>& session) {
    LoopbackReply reply;
    if (answer == LoopbackMcpServer::Answer::json) {
        reply = LoopbackReply::json(message.dump());
    } else {
        const Json note{{"jsonrpc", "2.0"},
                        {"method", "notifications/message"},
                        {"params", {{"level", "info"}, {"data", "working"}}}};
        reply = LoopbackReply::events({"event: message\ndata: " + note.dump() + "\n\n",
                                       "event: message\ndata: " + message.dump() + "\n\n"});
    }
    if (session) {
        reply.headers.add("Mcp-Session-Id", *session);
    }
    return reply;
}

}  // namespace

LoopbackMcpServer::LoopbackMcpServer() : state_(std::make_shared<State>()) {
    const std::shared_ptr<State> state = state_;
    server_.on("POST", "/mcp", [state](const LoopbackRequest& request) {
        std::lock_guard lock(state->mutex);
        if (!state->raw.empty()) {
            LoopbackReply reply = std::move(state->raw.front());
            state->raw.pop_front();
            return reply;
        }
        if (!state->refusals.empty()) {
            const int status = state->refusals.front();
            state->refusals.pop_front();
            return LoopbackReply::text("refused", status);
        }
        const Json body = Json::parse(request.body, nullptr, false);
        const std::string method = body.is_object() ? body.value("method", "") : "";
        const std::optional<std::string> sent = request.headers.value("Mcp-Session-Id");
        if (sent && state->forgotten && *sent == *state->forgotten) {
            return LoopbackReply::text("unknown session", 404);
        }
        if (method == "notifications/initialized") {
            return LoopbackReply::text("", 202);
        }
        Json message{{"jsonrpc", "2.0"},
                     {"id", body.is_object() ? body.value("id", Json()) : Json()}};
        if (method == "initialize") {
            message["result"] = {{"protocolVersion", "2025-06-18"},
                                 {"capabilities", {{"tools", Json::object()}}},
                                 {"serverInfo", {{"name", "loopback"}, {"version", "1"}}}};
            return mcpAnswer(message, state->answer, state->session);
        }
        if (method == "tools/list") {
            message["result"] = {{"tools", state->tools}};
        } else if (method == "tools/call") {
            const std::string name = body["params"].value("name", "");
            if (const auto found = state->results.find(name); found != state->results.end()) {
                message["result"] = found->second;
            } else {
                message["error"] = {{"code", -32602}, {"message", "Unknown tool: " + name}};
            }
        } else {
            message["error"] = {{"code", -32601}, {"message", "Method not found"}};
        }
        return mcpAnswer(message, state->answer, std::nullopt);
    });
}

std::string LoopbackMcpServer::url() const {
    return server_.url("/mcp");
}

LoopbackMcpServer& LoopbackMcpServer::answerAs(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = answer;
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::nameSession(std::string id) {
    std::lock_guard lock(state_->mutex);
    state_->session = std::move(id);
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::forgetSession(std::string next) {
    std::lock_guard lock(state_->mutex);
    state_->forgotten = state_->session;
    state_->session = std::move(next);
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::refuseNext(int status) {
    std::lock_guard lock(state_->mutex);
    state_->refusals.push_back(status);
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::tools(const Json& list) {
    std::lock_guard lock(state_->mutex);
    state_->tools = list;
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::toolResult(const std::string& name, const Json& result) {
    std::lock_guard lock(state_->mutex);
    state_->results[name] = result;
    return *this;
}

LoopbackMcpServer& LoopbackMcpServer::replyNext(LoopbackReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->raw.push_back(std::move(reply));
    return *this;
}

std::vector<LoopbackRequest> LoopbackMcpServer::requests() const {
    return server_.requests();
}

std::vector<std::string> LoopbackMcpServer::methods() const {
    std::vector<std::string> out;
    for (const LoopbackRequest& request : requests()) {
        const Json body = Json::parse(request.body, nullptr, false);
        out.push_back(body.is_object() ? body.value("method", "") : "");
    }
    return out;
}

}  // namespace tovin::test
