// Property: every line is answered by one line of JSON with exactly one of a result or an error, a
// request's answer carrying its id, at a cost linear in the line.
// The driver's MCP server: one line of JSON-RPC from its client, read and answered (a request, a
// notification, a reply, a line that is no JSON), with tools that hand back what they were given
// or fail as the fuzzer chooses. Every answer is one line of JSON, and a request's answer carries
// its id.

#include <string>

#include "FuzzSupport.h"
#include "McpServer.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;
using tovin::driver::ToolFailure;
using tovin::driver::ToolRefusal;
using tovin::driver::ToolResult;

const driver::ToolTable& requestTools() {
    static const driver::ToolTable table = [] {
        driver::ToolTable tools;
        tools.add({"echo",
                   "Gives back its arguments.",
                   {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}},
                   true,
                   [](const nlohmann::json& arguments) {
                       ToolResult result;
                       result.texts.push_back(arguments.dump(
                           -1, ' ', false, nlohmann::json::error_handler_t::replace));
                       result.structured = arguments;
                       return result;
                   }});
        tools.add({"fail",
                   "Fails.",
                   {{"type", "object"}},
                   false,
                   [](const nlohmann::json&) -> ToolResult { throw ToolFailure("It failed."); }});
        tools.add({"refuse",
                   "Refuses.",
                   {{"type", "object"}},
                   false,
                   [](const nlohmann::json&) -> ToolResult {
                       throw ToolRefusal("not_allowed", "Not here.", "Ask first.");
                   }});
        return tools;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    driver::McpServer server(requestTools());
    const std::string answer = server.handle(line);
    tovin::fuzz::checkLinearTime(line,
                                 [&server](const std::string& text) { (void)server.handle(text); });
    if (answer.empty()) {
        return 0;
    }
    TOVIN_FUZZ_CHECK(answer.find('\n') == std::string::npos);
    const std::optional<Json> reply = tryParseJson(answer);
    TOVIN_FUZZ_CHECK(reply && reply->is_object() && reply->contains("id"));
    TOVIN_FUZZ_CHECK(reply->contains("result") != reply->contains("error"));
    if (const std::optional<Json> request = tryParseJson(line);
        request && request->is_object() && request->contains("id")) {
        const Json& id = (*request)["id"];
        if (id.is_string() || id.is_number_integer()) {
            TOVIN_FUZZ_CHECK((*reply)["id"] == id);
        }
    }
    return 0;
}
