#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One thing on the screen as a computer lists it, or one result of an action travelling beside
// the screen. A plain value, copied between the computer, the loop and the planner.
//
// Result elements carry what an action gave that the screen does not show (a file read, a
// command's output, an app's reply). They sit at x = -1, y = -1, never count as new, have no
// handle, and keep their content in `label`; the prompt builders set exactly the roles in
// `resultRoles` apart from the screen's own elements.
struct ScreenElement {
    static constexpr std::string_view fileRole = "file";
    static constexpr std::string_view fileTextRole = "file text";
    static constexpr std::string_view appResultRole = "app result";
    static constexpr std::string_view commandOutputRole = "command output";
    static constexpr std::string_view browseResultRole = "browse result";
    static constexpr std::array<std::string_view, 5> resultRoles{
        fileRole, fileTextRole, appResultRole, commandOutputRole, browseResultRole};

    std::string role;                // as the computer names the kind of element, or a result role
    std::string label;               // visible text or accessible name; a result's content
    double x = 0;                    // -1 for a result element
    double y = 0;                    // -1 for a result element
    bool isNew = false;              // set by the agent loop: not on the task's previous screen
    std::optional<std::string> ref;  // the computer's own handle, copied into action targets
    // What the element shows besides its label, as a listing prints it after the label: a field's
    // value or "empty", a list's choice and options, whether a box is checked, "covered". Empty
    // when it shows nothing more.
    std::string detail;
    // For a line without a handle: the handles of the controls inside its own element (a list
    // item's, a cell's, a label's), so that its words can lead to the one control they belong
    // to. Words beside a control in a larger part of the page hold none. At most six.
    std::vector<std::string> holds;

    ScreenElement() = default;
    ScreenElement(std::string role, std::string label, double x, double y,
                  std::optional<std::string> ref = std::nullopt)
        : role(std::move(role)), label(std::move(label)), x(x), y(y), ref(std::move(ref)) {}

    // A result element of `role` holding `content`.
    static ScreenElement result(std::string_view role, std::string content) {
        return ScreenElement(std::string(role), std::move(content), -1, -1);
    }
    static bool isResultRole(std::string_view role);
    // A result's text on one line, as results travel: each line break becomes " | ". The run's
    // sign-in values are masked first, while a value a file breaks over two lines is still one
    // spelling of it.
    static std::string oneLine(std::string_view text);

    friend bool operator==(const ScreenElement&, const ScreenElement&) = default;
};

// Nothing in Tovin stores elements; the form exists for tools and tests that dump a screen.
template <>
struct Codec<ScreenElement> {
    static void encode(Json& out, const ScreenElement& value, const CodecOptions& options);
    static ScreenElement decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
