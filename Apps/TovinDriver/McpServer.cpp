#include "McpServer.h"

#include <exception>
#include <istream>
#include <ostream>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

namespace tovin::driver {

namespace {

constexpr char kDriverServerName[] = "tovin-driver";
constexpr char kDriverServerVersion[] = "0.1.0";
constexpr char kDriverDefaultProtocol[] = "2025-06-18";

bool isBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void ToolTable::add(Tool tool) {
    tools_.push_back(std::move(tool));
}

const Tool* ToolTable::find(const std::string& name) const {
    for (const Tool& tool : tools_) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

void McpServer::serve(std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        const std::string reply = handle(line);
        if (!reply.empty()) {
            out << reply << '\n';
            out.flush();
        }
    }
}

std::string McpServer::handle(std::string_view line) {
    if (isBlankLine(line)) {
        return {};
    }
    const std::optional<nlohmann::json> parsed = tryParseJson(line);
    if (!parsed) {
        return nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", nullptr},
                              {"error", {{"code", -32700}, {"message", "Parse error"}}}}
            .dump();
    }
    const nlohmann::json& message = *parsed;
    if (!message.is_object()) {
        return nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", nullptr},
                              {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}
            .dump();
    }
    const auto method = message.find("method");
    const auto id = message.find("id");
    const bool isRequest = id != message.end();
    if (method == message.end() || !method->is_string()) {
        // A reply to a request we never sent, or a malformed message without an id: nothing to
        // answer.
        if (!isRequest || message.contains("result") || message.contains("error")) {
            return {};
        }
        return nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", *id},
                              {"error", {{"code", -32600}, {"message", "Invalid Request"}}}}
            .dump();
    }
    const nlohmann::json params = message.value("params", nlohmann::json::object());
    nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", isRequest ? *id : nlohmann::json()}};
    try {
        reply["result"] = dispatch(method->get<std::string>(), params);
    } catch (const RpcError& error) {
        reply["error"] = {{"code", error.code}, {"message", error.message}};
    } catch (const std::exception& error) {
        reply["error"] = {{"code", -32603}, {"message", error.what()}};
    }
    if (!isRequest) {
        return {};
    }
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json McpServer::dispatch(const std::string& method, const nlohmann::json& params) {
    if (method == "initialize") {
        std::string version = kDriverDefaultProtocol;
        if (params.is_object()) {
            const auto asked = params.find("protocolVersion");
            if (asked != params.end() && asked->is_string()) {
                version = asked->get<std::string>();
            }
        }
        return {{"protocolVersion", version},
                {"capabilities", {{"tools", nlohmann::json::object()}}},
                {"serverInfo", {{"name", kDriverServerName}, {"version", kDriverServerVersion}}}};
    }
    if (method == "ping") {
        return nlohmann::json::object();
    }
    if (method == "tools/list") {
        nlohmann::json list = nlohmann::json::array();
        for (const Tool& tool : tools_.tools()) {
            list.push_back({{"name", tool.name},
                            {"description", tool.description},
                            {"inputSchema", tool.inputSchema},
                            {"annotations", {{"readOnlyHint", tool.readOnly}}}});
        }
        return {{"tools", list}};
    }
    if (method == "tools/call") {
        return callTool(params);
    }
    if (method.starts_with("notifications/")) {
        return nlohmann::json::object();
    }
    throw RpcError{-32601, "Method not found: " + method};
}

nlohmann::json McpServer::callTool(const nlohmann::json& params) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
        throw RpcError{-32602, "tools/call needs a tool name"};
    }
    const std::string name = params["name"].get<std::string>();
    const Tool* tool = tools_.find(name);
    if (tool == nullptr) {
        throw RpcError{-32602, "Unknown tool: " + name};
    }
    nlohmann::json arguments = params.value("arguments", nlohmann::json::object());
    if (arguments.is_null()) {
        arguments = nlohmann::json::object();
    }
    ToolResult result;
    if (!arguments.is_object()) {
        result.texts = {"The arguments of " + name + " must be an object."};
        result.isError = true;
    } else {
        try {
            result = tool->run(arguments);
        } catch (const ToolRefusal& refusal) {
            result = ToolResult{{refusal.what()},
                                {},
                                {{"refusal",
                                  {{"code", refusal.code()},
                                   {"message", refusal.what()},
                                   {"hint", refusal.hint()}}}},
                                true};
        } catch (const ToolFailure& failure) {
            result = ToolResult{{failure.what()}, {}, nullptr, true};
        } catch (const std::exception& error) {
            result = ToolResult{{name + " failed: " + error.what()}, {}, nullptr, true};
        }
    }
    nlohmann::json content = nlohmann::json::array();
    for (const std::string& text : result.texts) {
        content.push_back({{"type", "text"}, {"text", text}});
    }
    for (const std::string& png : result.pngs) {
        content.push_back({{"type", "image"},
                           {"data", text::base64Encode(std::string_view(png))},
                           {"mimeType", "image/png"}});
    }
    nlohmann::json reply{{"content", content}, {"isError", result.isError}};
    if (!result.structured.is_null()) {
        reply["structuredContent"] = result.structured;
    }
    return reply;
}

}  // namespace tovin::driver
