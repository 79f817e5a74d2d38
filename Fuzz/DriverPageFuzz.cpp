// Property: any browser-state reply of the driver makes a snapshot in which a protected field shows
// only whether it is filled, never its value, and which the planners' listing can show; reading an
// outline costs its length once.
// The driver's readings of a page as the app reads them (get_browser_state's "semantic_v2"
// reply): its element references with their states and values, and the indented outline that
// places them. The first byte chooses whether the rest is a whole reply (JSON) or an outline read
// with a few references of every kind.

#include <string>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "TovinComputer/Browser/BrowserMapper.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

// References of each kind the outline may name: a protected field with a value, a field, a box, a
// list with options and a button.
const Json& pageRefs() {
    static const Json refs = Json::parse(R"([
        {"ref":"e1","role":"textbox","name":"Password","value":"hunter2-secret",
         "states":{"protected":true}},
        {"ref":"e2","role":"textbox","name":"Email","value":"ada@example.com","states":{}},
        {"ref":"e3","role":"checkbox","name":"Keep me","states":{"checked":true}},
        {"ref":"e4","role":"combobox","name":"Country","value":"Peru",
         "options":["Peru","Chile"],"more_options":3,"states":{}},
        {"ref":"e5","role":"button","name":"Sign in","states":{"covered":true}}])");
    return refs;
}

void pageCheck(const Json& reply) {
    const ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    (void)BrowserMapper::values(reply);
    for (const ScreenElement& element : snapshot.elements) {
        if (element.role == "password text") {
            const std::string& detail = element.detail;
            TOVIN_FUZZ_CHECK(detail.starts_with("filled") || detail.starts_with("empty"));
            TOVIN_FUZZ_CHECK(detail.find("value") == std::string::npos);
        }
        // What reaches the listing writes as JSON.
        (void)dumpJson(Json{{"label", element.label}, {"detail", element.detail}});
    }
}

Json pageReply(std::string_view outline) {
    return Json{{"url", "https://shop.example.com/"},
                {"title", "Shop"},
                {"outline", std::string(outline)},
                {"refs", pageRefs()}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    if ((choice & 1) != 0) {
        if (const std::optional<Json> reply = tryParseJson(rest)) {
            pageCheck(*reply);
        }
        return 0;
    }
    // An outline over the references: the protected one's value is never shown (unless the
    // page's own text says it, which is the page's to show).
    const Json reply = pageReply(rest);
    pageCheck(reply);
    const ScreenSnapshot snapshot = BrowserMapper::snapshot(reply, std::nullopt);
    for (const ScreenElement& element : snapshot.elements) {
        TOVIN_FUZZ_CHECK(rest.find("hunter2-secret") != std::string_view::npos ||
                         (element.label.find("hunter2-secret") == std::string::npos &&
                          element.detail.find("hunter2-secret") == std::string::npos));
    }
    fuzz::checkLinearTime(rest, [](const std::string& outline) {
        (void)BrowserMapper::snapshot(pageReply(outline), std::nullopt);
    });
    return 0;
}
