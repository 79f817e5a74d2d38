#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One act done on the computer for a task, as the task's audit file keeps it: when, by whom, with
// which tool, on what, how it ended and on which web host. A plain value.
struct ActivityEntry {
    enum class Actor { assistant, person };

    Date date;
    Actor actor = Actor::assistant;
    std::string tool;  // as the agent loop names it: "click", "download", "command", "browse"…
    std::optional<std::string> target = std::nullopt;  // an element, a file, an address
    std::string outcome;                               // how it ended, in words
    std::optional<std::string> host = std::nullopt;    // the web host concerned, if any

    friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

template <>
struct EnumCases<ActivityEntry::Actor> {
    static constexpr std::array<std::string_view, 2> names{"assistant", "person"};
};

// Keys "actor", "date", "host", "outcome", "target", "tool"; "host" and "target" only when set.
// The audit file writes dates as ISO-8601 text (CodecOptions{DateForm::iso8601}).
template <>
struct Codec<ActivityEntry> {
    static void encode(Json& out, const ActivityEntry& value, const CodecOptions& options);
    static ActivityEntry decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
