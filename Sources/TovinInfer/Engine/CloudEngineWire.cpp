#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

std::optional<std::string> wireTextOf(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::int64_t> wireIntegerOf(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

const nlohmann::json& wireObjectOr(const nlohmann::json& object, const char* key,
                                   const nlohmann::json& fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : fallback;
}

bool wireTurnsThinkingOff(const nlohmann::json& body) {
    auto reasoning = body.find("reasoning");
    if (reasoning == body.end() || !reasoning->is_object()) {
        return false;
    }
    auto enabled = reasoning->find("enabled");
    return enabled != reasoning->end() && enabled->is_boolean() && !enabled->get<bool>();
}

}  // namespace

nlohmann::json CloudEngine::body(const std::vector<ChatTurn>& turns, const std::string& model,
                                 int maxTokens, bool json) {
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& turn : turns) {
        messages.push_back(
            {{"role", EnumCases<ChatTurn::Role>::names[static_cast<std::size_t>(turn.role)]},
             {"content", turn.content}});
    }
    nlohmann::json result = {{"model", model},
                             {"messages", std::move(messages)},
                             {"max_tokens", maxTokens},
                             {"temperature", 0}};
    if (json) {
        result["response_format"] = {{"type", "json_object"}};
    }
    return result;
}

nlohmann::json CloudEngine::wire(const AgentMessage& message) {
    return std::visit(
        [](const auto& value) -> nlohmann::json {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AgentMessage::System>) {
                return {{"role", "system"}, {"content", value.text}};
            } else if constexpr (std::is_same_v<T, AgentMessage::User>) {
                return {{"role", "user"}, {"content", value.text}};
            } else if constexpr (std::is_same_v<T, AgentMessage::Tool>) {
                return {{"role", "tool"}, {"tool_call_id", value.id}, {"content", value.content}};
            } else {
                nlohmann::json out = {{"role", "assistant"}, {"content", value.text.value_or("")}};
                if (value.reasoning) {
                    if (auto details = tryParseJson(*value.reasoning)) {
                        out["reasoning_details"] = std::move(*details);
                    }
                }
                if (!value.calls.empty()) {
                    nlohmann::json calls = nlohmann::json::array();
                    for (const auto& call : value.calls) {
                        calls.push_back(
                            {{"id", call.id},
                             {"type", "function"},
                             {"function", {{"name", call.name}, {"arguments", call.arguments}}}});
                    }
                    out["tool_calls"] = std::move(calls);
                }
                return out;
            }
        },
        message.value());
}

nlohmann::json CloudEngine::toolBody(const std::vector<AgentMessage>& messages,
                                     const std::vector<ToolSpec>& tools, bool webTools,
                                     const std::string& model, int maxTokens) {
    nlohmann::json toolList = nlohmann::json::array();
    for (const auto& tool : tools) {
        // parseJson throws the reader's error for parameters that are not JSON; nothing is sent.
        nlohmann::json parameters = parseJson(tool.parameters);
        toolList.push_back({{"type", "function"},
                            {"function",
                             {{"name", tool.name},
                              {"description", tool.description},
                              {"parameters", std::move(parameters)}}}});
    }
    if (webTools) {
        toolList.push_back(
            {{"type", "openrouter:web_search"}, {"parameters", {{"max_results", 5}}}});
        toolList.push_back({{"type", "openrouter:web_fetch"},
                            {"parameters", {{"max_content_tokens", 10000}, {"max_uses", 6}}}});
    }
    nlohmann::json wired = nlohmann::json::array();
    for (const auto& message : messages) {
        wired.push_back(wire(message));
    }
    if (model.starts_with("anthropic/")) {
        for (auto& message : wired) {
            if (message["role"] == "system") {
                if (message["content"].is_string()) {
                    message["content"] =
                        nlohmann::json::array({{{"type", "text"},
                                                {"text", message["content"]},
                                                {"cache_control", {{"type", "ephemeral"}}}}});
                }
                break;
            }
        }
    }
    nlohmann::json result = {{"model", model},
                             {"messages", std::move(wired)},
                             {"tools", std::move(toolList)},
                             {"parallel_tool_calls", true}};
    if (maxTokens > 0) {
        result["max_tokens"] = maxTokens;
    }
    return result;
}

void CloudEngine::apply(Reasoning level, nlohmann::json& body, OnlineService service) {
    const bool router = service == OnlineService::openRouter;
    const char* effort = nullptr;
    switch (level) {
        case Reasoning::automatic:
            return;
        case Reasoning::off:
            if (router) {
                body["reasoning"] = {{"enabled", false}};
            }
            return;
        case Reasoning::low:
            effort = "low";
            break;
        case Reasoning::medium:
            effort = "medium";
            break;
        case Reasoning::high:
            effort = "high";
            break;
    }
    if (router) {
        body["reasoning"] = {{"effort", effort}};
    } else {
        body["reasoning_effort"] = effort;
    }
}

std::optional<nlohmann::json> CloudEngine::lowestThinking(const nlohmann::json& body) {
    if (!wireTurnsThinkingOff(body)) {
        return std::nullopt;
    }
    nlohmann::json copy = body;
    copy["reasoning"] = {{"effort", "low"}};
    return copy;
}

std::optional<nlohmann::json> CloudEngine::withoutThinkingOff(const nlohmann::json& body) {
    if (!wireTurnsThinkingOff(body)) {
        return std::nullopt;
    }
    nlohmann::json copy = body;
    copy.erase("reasoning");
    return copy;
}

std::optional<nlohmann::json> CloudEngine::withExa(const nlohmann::json& body) {
    auto tools = body.find("tools");
    if (tools == body.end() || !tools->is_array() || tools->empty()) {
        return std::nullopt;
    }
    for (const auto& tool : *tools) {
        if (!tool.is_object()) {
            return std::nullopt;
        }
    }
    nlohmann::json changed = *tools;
    bool any = false;
    for (auto& tool : changed) {
        auto type = wireTextOf(tool, "type");
        if (!type || !type->starts_with("openrouter:")) {
            continue;
        }
        nlohmann::json parameters = tool.contains("parameters") && tool["parameters"].is_object()
                                        ? tool["parameters"]
                                        : nlohmann::json::object();
        if (parameters.contains("engine") && parameters["engine"] == "exa") {
            continue;
        }
        parameters["engine"] = "exa";
        tool["parameters"] = std::move(parameters);
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    nlohmann::json copy = body;
    copy["tools"] = std::move(changed);
    return copy;
}

std::optional<std::string> CloudEngine::thinking(const nlohmann::json& message) {
    if (auto reasoning = wireTextOf(message, "reasoning")) {
        auto trimmed = text::trimWhitespaceAndNewlines(*reasoning);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    std::string joined;
    bool first = true;
    auto details = message.find("reasoning_details");
    if (details != message.end() && details->is_array()) {
        bool allObjects = true;
        for (const auto& detail : *details) {
            allObjects = allObjects && detail.is_object();
        }
        if (allObjects) {
            for (const auto& detail : *details) {
                auto it = detail.find("summary");
                if (it == detail.end()) {
                    it = detail.find("text");
                }
                if (it != detail.end() && it->is_string()) {
                    joined += (first ? "" : "\n\n") + it->get<std::string>();
                    first = false;
                }
            }
        }
    }
    auto trimmed = text::trimWhitespaceAndNewlines(joined);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<ReplyUsage> CloudEngine::usage(const nlohmann::json& response) {
    auto it = response.find("usage");
    if (it == response.end() || !it->is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& usage = *it;
    ReplyUsage result;
    result.assistant = wireTextOf(response, "model").value_or("");
    result.read = wireIntegerOf(usage, "prompt_tokens").value_or(0);
    result.wrote = wireIntegerOf(usage, "completion_tokens").value_or(0);
    static const nlohmann::json empty = nlohmann::json::object();
    if (auto cached =
            wireIntegerOf(wireObjectOr(usage, "prompt_tokens_details", empty), "cached_tokens");
        cached && *cached > 0) {
        result.reused = *cached;
    }
    if (auto cost = usage.find("cost"); cost != usage.end() && cost->is_number()) {
        result.cost = cost->get<double>();
    }
    return result;
}

namespace {

AgentReply wireReplyOf(nlohmann::json& response);

}  // namespace

AgentReply CloudEngine::reply(std::string_view data) {
    nlohmann::json response = parseJson(data);
    return wireReplyOf(response);
}

AgentReply CloudEngine::replyReleasing(std::string&& data) {
    nlohmann::json response = parseJson(data);
    std::string().swap(data);
    return wireReplyOf(response);
}

namespace {

AgentReply wireReplyOf(nlohmann::json& response) {
    if (!response.is_object()) {
        throw InferenceError::badReply();
    }
    auto choices = response.find("choices");
    if (choices == response.end() || !choices->is_array() || choices->empty()) {
        throw InferenceError::badReply();
    }
    for (const auto& choice : *choices) {
        if (!choice.is_object()) {
            throw InferenceError::badReply();
        }
    }
    nlohmann::json& choice = choices->front();
    auto messageIt = choice.find("message");
    if (messageIt == choice.end() || !messageIt->is_object()) {
        throw InferenceError::badReply();
    }
    nlohmann::json& message = *messageIt;
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& usageObject = wireObjectOr(response, "usage", empty);
    const nlohmann::json& serverTools = wireObjectOr(usageObject, "server_tool_use_details", empty);

    std::optional<std::string> text;
    if (auto content = message.find("content"); content != message.end() && content->is_string()) {
        // Moved out and trimmed where it lies: the reading is not needed for it again.
        std::string trimmed = std::move(content->get_ref<std::string&>());
        text::trimWhitespaceAndNewlinesInPlace(trimmed);
        if (!trimmed.empty()) {
            text = std::move(trimmed);
        }
    }
    std::vector<ToolCall> calls;
    auto toolCalls = message.find("tool_calls");
    if (toolCalls != message.end() && toolCalls->is_array() &&
        std::all_of(toolCalls->begin(), toolCalls->end(),
                    [](const nlohmann::json& e) { return e.is_object(); })) {
        for (const auto& element : *toolCalls) {
            auto function = element.find("function");
            if (function == element.end() || !function->is_object()) {
                continue;
            }
            auto name = wireTextOf(*function, "name");
            if (!name) {
                continue;
            }
            // Some servers give the arguments as the JSON object itself, not its text.
            std::string arguments = wireTextOf(*function, "arguments").value_or("{}");
            if (const auto given = function->find("arguments");
                given != function->end() && given->is_object()) {
                arguments = given->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            if (arguments.empty()) {
                arguments = "{}";
            }
            std::string id = wireTextOf(element, "id").value_or(Uuid::random().string());
            calls.push_back(ToolCall{std::move(id), std::move(*name), std::move(arguments)});
        }
    }
    AgentReply result(std::move(text), std::move(calls),
                      wireIntegerOf(serverTools, "web_search_requests").value_or(0),
                      wireIntegerOf(serverTools, "web_fetch_requests").value_or(0),
                      wireTextOf(choice, "finish_reason") == std::optional<std::string>("length"));
    result.thinking = CloudEngine::thinking(message);
    if (auto details = message.find("reasoning_details");
        details != message.end() && details->is_array()) {
        result.reasoningDetails = dumpJson(*details);
    }
    result.usage = CloudEngine::usage(response);
    return result;
}

}  // namespace

}  // namespace tovin
