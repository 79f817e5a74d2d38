// Property: a reply reads to one planned step or a PlanParseError, the object found in it is a JSON
// object, and it costs its length once.
// A JSON-line planner's reply: read into one planned step or a PlanParseError, and the helpers the
// planner uses on the same reply.

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "TovinOska/Plan/PlanParser.h"

#include <nlohmann/json.hpp>

namespace {

using namespace tovin;

// A page with controls, fields and headings, as replies refer to them by number and by label.
const ScreenSnapshot& planPage() {
    static const ScreenSnapshot page = [] {
        ScreenSnapshot snapshot;
        snapshot.title = "Billing";
        const std::pair<const char*, const char*> elements[] = {
            {"link", "Home"},          {"push button", "Sign in"},  {"entry", "Email"},
            {"heading", "Bills"},      {"push button", "Download"}, {"combo box", "Country"},
            {"push button", "Hidden"},
        };
        double y = 10;
        int index = 0;
        for (const auto& [role, label] : elements) {
            snapshot.elements.emplace_back(role, label, index == 6 ? -1 : 100, y,
                                           "e" + std::to_string(index));
            y += 20;
            ++index;
        }
        snapshot.context.url = Url::parse("https://shop.example.com/billing");
        return snapshot;
    }();
    return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovin::fuzz::Input input(data, size);
    const bool onAPage = (input.byte() & 1) != 0;
    const std::string_view reply = input.rest();
    const ScreenSnapshot snapshot = onAPage ? planPage() : ScreenSnapshot{};
    try {
        (void)PlanParser::parse(reply, snapshot);
    } catch (const PlanParseError&) {
    }
    if (const std::optional<Json> object = PlanParser::firstJSONObject(reply)) {
        TOVIN_FUZZ_CHECK(object->is_object());
    }
    (void)PlanParser::note(reply);
    (void)PlanParser::doneStep(reply);
    (void)PlanParser::unknownAction(reply);
    tovin::fuzz::checkLinearTime(
        reply, [&snapshot](const std::string& text) { (void)PlanParser::parse(text, snapshot); });
    return 0;
}
