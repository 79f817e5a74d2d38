#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One line of a task's timeline: the assistant's work, the person's words, a message, or a
// recorded decision.
struct TaskStep {
    enum class Status { done, active, pending, failed };
    enum class Sender { assistant, person, message };

    // An approval answer kept in the timeline.
    struct Decision {
        bool approved = false;
        Approval::Kind kind = Approval::Kind::send;
        std::string summary;
        std::optional<std::string> destination;

        Decision() = default;
        Decision(bool approved, Approval::Kind kind, std::string summary,
                 std::optional<std::string> destination)
            : approved(approved),
              kind(kind),
              summary(std::move(summary)),
              destination(std::move(destination)) {}
        Decision(const Approval& approval, bool approved)
            : Decision(approved, approval.kind, approval.summary, approval.destination()) {}

        // "Approved · sent", "Declined · not allowed", …
        std::string_view line() const;

        friend bool operator==(const Decision&, const Decision&) = default;
    };

    Uuid id;
    std::string text;
    Status status = Status::pending;
    Date date;
    Sender sender = Sender::assistant;
    std::optional<std::string> question;  // the question a person's line answers
    std::optional<std::string> icon;      // "terminal" marks a line that ran a command
    std::optional<std::string> detail;    // such as a command's output
    std::optional<Decision> decision;

    // The number of output lines of a command line: non-blank lines of the detail other than a
    // lone "…"; absent when there are none or the line ran no command.
    std::optional<int> outputLines() const;

    friend bool operator==(const TaskStep&, const TaskStep&) = default;
};

template <>
struct EnumCases<TaskStep::Status> {
    static constexpr std::array<std::string_view, 4> names{"done", "active", "pending", "failed"};
};

template <>
struct EnumCases<TaskStep::Sender> {
    static constexpr std::array<std::string_view, 3> names{"assistant", "person", "message"};
};

template <>
struct Codec<TaskStep::Decision> {
    static void encode(Json& out, const TaskStep::Decision& value, const CodecOptions& options);
    static TaskStep::Decision decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<TaskStep> {
    static void encode(Json& out, const TaskStep& value, const CodecOptions& options);
    static TaskStep decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
