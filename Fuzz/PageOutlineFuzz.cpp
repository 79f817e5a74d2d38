// Property: any page reading makes an outline whose references are arrays and which writes as JSON,
// at a cost linear in the reading.
// What the driver reads from a page and from the accessibility bus: the page script's reading of a
// page, made into the outline the app's page mapper reads (a protected field's value never copied),
// and the strings apps give over AT-SPI (role names, menu titles, desktop entries' Exec lines).

#include <string>

#include "AppTools.h"
#include "Browser/PageOutline.h"
#include "FuzzSupport.h"
#include "TovinPlatform/Json/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    if (choice & 1) {
        const std::string_view text = input.rest();
        (void)driver::axRoleFor(text);
        (void)driver::menuTitleKey(text);
        (void)driver::execProgram(text);
        return 0;
    }
    const std::optional<Json> reading = tryParseJson(input.rest());
    if (!reading) {
        return 0;
    }
    // A reading repeated is an array of readings, each outlined.
    fuzz::checkLinearTime(std::string(input.rest()) + ",", [](const std::string& text) {
        if (const auto many = tryParseJson("[" + text.substr(0, text.size() - 1) + "]")) {
            for (const Json& one : *many) {
                (void)driver::outlinePage(one);
            }
        }
    });
    const driver::PageOutline outline = driver::outlinePage(*reading);
    TOVIN_FUZZ_CHECK(outline.refs.is_array() && outline.contentRefs.is_array());
    // The outline goes to the app as JSON: it must be writable.
    (void)dumpJson(Json{{"outline", outline.outline}, {"refs", outline.refs}});
    (void)driver::leftOutLine(static_cast<std::int8_t>(choice), choice >> 4, choice & 2,
                              choice & 4);
    return 0;
}
