// Property: every call salvaged names an offered tool and carries a JSON object of arguments, at a
// cost linear in the reply.
// Tool calls a model wrote as text instead of as calls: tagged JSON blocks, function tags, a bare
// object, a name and an object, in any mix, salvaged against the tools a turn offers; and the
// plain answer of a reply that wraps it in JSON. Every call salvaged names an offered tool and
// carries its arguments as a JSON object.

#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinPlatform/Json/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    static const std::vector<ToolSpec> offered = ToolPlanner::tools(
        {{"Notes", "search_notes", "Search notes.",
          R"({"type":"object","properties":{"query":{"type":"string"}}})", true}},
        true, true, false, true, {}, true);
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const ToolSpec& spec : offered) {
            all.insert(spec.name);
        }
        return all;
    }();
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    (void)ToolPlanner::looksLikeToolCall(reply);
    (void)ToolPlanner::plainAnswer(reply);
    if (const auto calls = ToolPlanner::salvagedCalls(reply, offered)) {
        for (const ToolCall& call : *calls) {
            TOVIN_FUZZ_CHECK(names.contains(call.name));
            const std::optional<Json> arguments = tryParseJson(call.arguments);
            TOVIN_FUZZ_CHECK(arguments && arguments->is_object());
        }
    }
    fuzz::checkLinearTime(
        reply, [](const std::string& text) { (void)ToolPlanner::salvagedCalls(text, offered); });
    return 0;
}
