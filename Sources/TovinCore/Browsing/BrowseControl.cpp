#include "TovinCore/Browsing/BrowseControl.h"

#include <array>

namespace tovin {

namespace {
constexpr std::array<std::string_view, 7> kindNames{"click", "fill", "select", "scroll",
                                                    "wait",  "key",  "back"};
}

std::optional<BrowseControl::Kind> BrowseControl::kindNamed(std::string_view name) {
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        if (kindNames[i] == name) {
            return static_cast<Kind>(i);
        }
    }
    return std::nullopt;
}

std::string_view BrowseControl::kindName(Kind kind) {
    return kindNames.at(static_cast<std::size_t>(kind));
}

}  // namespace tovin
