#include "Support/ScriptedChatServer.h"

namespace tovin::test {

ScriptedChatServer::ScriptedChatServer(Reply reply) : reply_(std::move(reply)) {
    server_ = std::make_unique<LoopbackServer>();
    server_->on("POST", "/v1/chat/completions",
                [this](const LoopbackRequest& request) { return answer(request); });
    server_->reply("GET", "/v1/models",
                   LoopbackReply::json(R"({"object":"list","data":[{"id":"scripted"}]})"));
}

std::string ScriptedChatServer::url() const {
    std::string base = server_->url("/");
    return base.substr(0, base.size() - 1);
}

std::vector<nlohmann::json> ScriptedChatServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string ScriptedChatServer::lastToolResult(const nlohmann::json& request) {
    const auto messages = request.value("messages", nlohmann::json::array());
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (message->value("role", "") != "tool") {
            continue;
        }
        const auto content = message->value("content", nlohmann::json());
        if (content.is_string()) {
            return content.get<std::string>();
        }
        std::string text;
        for (const auto& part : content.is_array() ? content : nlohmann::json::array()) {
            text += part.value("text", "");
        }
        return text;
    }
    return {};
}

bool ScriptedChatServer::offers(const nlohmann::json& request, const std::string& tool) {
    for (const auto& offered : request.value("tools", nlohmann::json::array())) {
        if (offered.value("function", nlohmann::json::object()).value("name", "") == tool) {
            return true;
        }
    }
    return false;
}

LoopbackReply ScriptedChatServer::answer(const LoopbackRequest& request) {
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    Turn turn;
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(body);
        number = ++calls_;
    }
    if (body.is_object() && body.contains("tools")) {
        turn = reply_(body);
    } else {
        turn.text = "OK";  // a request without tools (a title, a check) is answered in words
    }
    nlohmann::json calls = nlohmann::json::array();
    for (std::size_t i = 0; i < turn.calls.size(); ++i) {
        calls.push_back(
            {{"index", i},
             {"id", "call_" + std::to_string(number) + "_" + std::to_string(i)},
             {"type", "function"},
             {"function",
              {{"name", turn.calls[i].name}, {"arguments", turn.calls[i].arguments.dump()}}}});
    }
    const std::string finish = calls.empty() ? "stop" : "tool_calls";
    const nlohmann::json usage = {
        {"prompt_tokens", 1000}, {"completion_tokens", 20}, {"total_tokens", 1020}};
    if (body.is_object() && body.value("stream", false)) {
        nlohmann::json delta = {{"role", "assistant"}};
        if (!turn.text.empty()) {
            delta["content"] = turn.text;
        }
        if (!calls.empty()) {
            delta["tool_calls"] = calls;
        }
        const nlohmann::json first = {{"model", "scripted"},
                                      {"choices", {{{"index", 0}, {"delta", delta}}}}};
        const nlohmann::json last = {
            {"model", "scripted"},
            {"choices",
             {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", finish}}}},
            {"usage", usage}};
        return LoopbackReply::events({"data: " + first.dump() + "\n\n",
                                      "data: " + last.dump() + "\n\n", "data: [DONE]\n\n"});
    }
    nlohmann::json message = {{"role", "assistant"}, {"content", turn.text}};
    if (!calls.empty()) {
        message["tool_calls"] = calls;
    }
    return LoopbackReply::json(nlohmann::json{
        {"model", "scripted"},
        {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", finish}}}},
        {"usage", usage}}.dump());
}

}  // namespace tovin::test
