#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One thing a task produced, listed under the task.
struct TaskResult {
    enum class Kind { file, folder, draft, link, note };

    Uuid id;
    Kind kind = Kind::file;
    std::string title;  // for a file the task made, the file's name
    std::optional<Url> location;

    friend bool operator==(const TaskResult&, const TaskResult&) = default;
};

template <>
struct EnumCases<TaskResult::Kind> {
    static constexpr std::array<std::string_view, 5> names{"file", "folder", "draft", "link",
                                                           "note"};
};

template <>
struct Codec<TaskResult> {
    static void encode(Json& out, const TaskResult& value, const CodecOptions& options);
    static TaskResult decode(const Json& in, const CodecOptions& options);
};

// One line of a task's plan, ticked off as the task goes, with what proved it done.
struct PlanItem {
    std::string step;
    bool done = false;
    std::optional<std::string> evidence;

    // Done, with evidence that holds something once spaces and tabs are trimmed.
    bool proven() const;

    friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

template <>
struct Codec<PlanItem> {
    static void encode(Json& out, const PlanItem& value, const CodecOptions& options);
    static PlanItem decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
