// Property: any page reading makes an outline whose references are arrays and which writes as JSON,
// at a cost linear in the reading; a window's area found in its picture lies inside the picture.
// What the driver reads from a page, from the accessibility bus and from the compositor: the page
// script's reading of a page, made into the outline the app's page mapper reads (a protected
// field's value never copied), the strings apps give over AT-SPI (menu titles, desktop entries'
// Exec lines), and a window's picture in which its own area is looked for.

#include <algorithm>
#include <string>

#include "AppTools.h"
#include "Browser/PageOutline.h"
#include "FuzzSupport.h"
#include "Screen/WindowArea.h"
#include "TovinPlatform/Json/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    if ((choice & 3) == 3) {
        // A picture of up to 64 × 64 pixels, as many as the input fills, and a frame size to find.
        driver::ScreenFrame frame;
        frame.width = 1 + input.byte() % 64;
        frame.height = 1 + input.byte() % 64;
        frame.hasAlpha = (input.byte() & 1) != 0;
        const int width = input.byte() % 80, height = input.byte() % 80;
        const std::string_view pixels = input.rest();
        frame.rgba.assign(static_cast<std::size_t>(frame.width) * frame.height * 4, 0);
        std::copy_n(pixels.begin(), std::min(pixels.size(), frame.rgba.size()), frame.rgba.begin());
        const auto area = driver::windowArea(frame, width, height);
        if (area) {
            TOVIN_FUZZ_CHECK(area->x >= 0 && area->y >= 0 && area->x + area->width <= frame.width &&
                             area->y + area->height <= frame.height);
        }
        (void)driver::framePng(frame, area);
        return 0;
    }
    if (choice & 1) {
        const std::string_view text = input.rest();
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
