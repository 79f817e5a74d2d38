#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// One control of an observed page that the agent may act on. Kept in memory only.
struct BrowseControl {
    enum class Kind {
        click,   // clicks the element
        fill,    // types the given text into the element
        select,  // chooses the option named in `option`
        scroll,  // scrolls the page by `delta`
        wait,    // waits for the page to update
        key,     // presses the key named in `value`
        back,    // goes back to the previous page
    };

    std::string id{};  // unique within one page; the agent names the control by it
    Kind kind = Kind::click;
    // The page element behind the control, as the tab numbers them; absent for controls of the
    // page as a whole (scrolling, keys, going back, waiting).
    std::optional<std::int64_t> node = std::nullopt;
    std::string role{};
    std::string label{};
    // The element's value or text; for `select` the chosen option's value; for `key` the key.
    std::string value{};
    std::optional<std::string> option =
        std::nullopt;  // `select` only: the option this control chooses
    std::optional<std::string> current =
        std::nullopt;  // `select` only: the labels of the options chosen now
    std::optional<std::string> checked =
        std::nullopt;  // states as the page's own text ("true", "false", "mixed")
    std::optional<std::string> selected = std::nullopt;
    std::optional<std::string> expanded = std::nullopt;
    std::optional<double> delta = std::nullopt;  // `scroll` only: page pixels, positive downwards

    // The kind whose name is exactly `name` ("click" … "back"); none for anything else.
    static std::optional<Kind> kindNamed(std::string_view name);
    static std::string_view kindName(Kind kind);

    friend bool operator==(const BrowseControl&, const BrowseControl&) = default;
};

}  // namespace tovin
