// Property: a call of any offered tool with any arguments is planned, told what is wrong with it
// or refused with a PlanParseError, the path a stream shows while its arguments grow is the one a
// search of them whole finds, and reading them costs their length once.
// Tool-call arguments as a model writes them, to the tools a turn offers: repaired (aliases moved
// to the schema's names), judged for the model, planned into a step on a page, checked for writes
// outside the task's view, and searched for the file path the writing status shows. The first
// byte chooses the tool and the pieces the path search sees; the rest is the arguments.

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

const std::vector<ToolSpec>& argumentsTools() {
    static const std::vector<ToolSpec> offered = ToolPlanner::tools(
        {{"Notes", "search_notes", "Search notes.",
          R"({"type":"object","properties":{"query":{"type":"string"}},"required":["query"]})",
          true}},
        true, true, false, true, {}, true);
    return offered;
}

const ScreenSnapshot& argumentsPage() {
    static const ScreenSnapshot page = [] {
        ScreenSnapshot snapshot;
        snapshot.title = "Billing";
        snapshot.elements.emplace_back("push button", "Sign in", 100, 10, "e0");
        snapshot.elements.emplace_back("entry", "Email", 100, 30, "e1");
        snapshot.elements.emplace_back("link", "Invoices", 100, 50, "e2");
        snapshot.context.url = Url::parse("https://shop.example.com/billing");
        return snapshot;
    }();
    return page;
}

// Everything the planner does with one call's arguments.
void argumentsRead(const std::string& name, std::string_view arguments) {
    const ToolCall call{"call_1", name, std::string(arguments)};
    const ToolCall repaired = ToolPlanner::repaired(call, argumentsTools());
    (void)ToolPlanner::argumentProblem(repaired, argumentsTools());
    try {
        (void)ToolPrompts::step(repaired, argumentsPage());
    } catch (const PlanParseError&) {
    }
    (void)ToolPrompts::placedElsewhere(repaired);
    (void)ChatStream::path(repaired.arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view arguments = input.rest();
    const std::string& name = argumentsTools()[choice % argumentsTools().size()].name;

    const ToolCall call{"call_1", name, std::string(arguments)};
    const ToolCall repaired = ToolPlanner::repaired(call, argumentsTools());
    if (!ToolPlanner::argumentProblem(repaired, argumentsTools())) {
        // A call the model is not told about has an object of arguments.
        const std::optional<Json> object = tryParseJson(repaired.arguments);
        TOVIN_FUZZ_CHECK(object && object->is_object());
    }
    argumentsRead(name, arguments);

    // Searched as the arguments grow, a few characters a piece, the path is at every piece the
    // one a search of them so far finds.
    ChatStream::PathSearch search;
    const std::size_t step = choice / 16 + 1;
    for (std::size_t length = 0; length < arguments.size();) {
        length = std::min(length + step, arguments.size());
        const std::string_view grown = arguments.substr(0, length);
        TOVIN_FUZZ_CHECK(search.advance(grown) == ChatStream::path(grown));
    }
    fuzz::checkLinearTime(arguments,
                          [&name](const std::string& text) { argumentsRead(name, text); });
    return 0;
}
