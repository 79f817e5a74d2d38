// Property: a message read is a JSON object whose tools carry JSON schemas; any other body is a bad
// reply.
// A remote app's answer over MCP: the reply message found in a JSON body or an event stream's
// "data:" lines, then the tool list and a tool result read from it.

#include "FuzzSupport.h"
#include "TovinDaemon/Connectors/RemoteApp.h"
#include "TovinPlatform/Json/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const std::int64_t id = input.byte() % 4;
    const std::string_view body = input.rest();
    std::optional<Json> message;
    try {
        message = RemoteApp::message(body, id);
    } catch (const AppError& error) {
        TOVIN_FUZZ_CHECK(error.kind() == AppError::Kind::badReply);
        return 0;
    }
    if (!message) {
        return 0;
    }
    TOVIN_FUZZ_CHECK(message->is_object());
    const auto result = message->find("result");
    if (result == message->end() || !result->is_object()) {
        return 0;
    }
    (void)RemoteApp::text(*result);
    if (const auto tools = result->find("tools"); tools != result->end() && tools->is_array()) {
        for (const Json& entry : *tools) {
            if (entry.is_object()) {
                if (const std::optional<AppToolInfo> tool = RemoteApp::tool(entry)) {
                    TOVIN_FUZZ_CHECK(tryParseJson(tool->schema).has_value());
                }
            }
        }
    }
    return 0;
}
