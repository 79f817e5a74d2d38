#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// The element an action aims at, copied by a planner from one element of the screen snapshot it
// was shown. Every field may be absent. `ref` names the element only within that one snapshot;
// a target without it is found again by its label (and role) in the computer's latest snapshot.
// Position units are the snapshot's own; this record carries them without reading them.
struct ActionTarget {
    std::optional<std::string> role = std::nullopt;
    std::optional<std::string> label = std::nullopt;
    std::optional<double> x = std::nullopt;
    std::optional<double> y = std::nullopt;
    std::optional<std::string> ref = std::nullopt;

    // `ref` takes part: targets that differ only in their reference are different.
    friend bool operator==(const ActionTarget&, const ActionTarget&) = default;
    friend void hashInto(HashBuilder& h, const ActionTarget& target) {
        h.add(target.role).add(target.label).add(target.x).add(target.y).add(target.ref);
    }
};

template <>
struct Codec<ActionTarget> {
    static void encode(Json& out, const ActionTarget& value, const CodecOptions& options);
    static ActionTarget decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::ActionTarget> {
    std::size_t operator()(const tovin::ActionTarget& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
