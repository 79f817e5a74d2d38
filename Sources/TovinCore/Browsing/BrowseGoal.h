#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A whole web job for the browsing sub-agent: the payload of the `browse` computer action.
struct BrowseGoal {
    std::string goal;  // what to reach, in the person's or the planner's words
    std::optional<Url> start = std::nullopt;  // the page to open first, when the goal names one

    friend bool operator==(const BrowseGoal&, const BrowseGoal&) = default;
    friend void hashInto(HashBuilder& h, const BrowseGoal& goal) {
        h.add(goal.goal).add(goal.start);
    }
};

template <>
struct Codec<BrowseGoal> {
    static void encode(Json& out, const BrowseGoal& value, const CodecOptions& options);
    static BrowseGoal decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::BrowseGoal> {
    std::size_t operator()(const tovin::BrowseGoal& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
