#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TovinCore/Engine/ReplyUsage.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A task's running total of the assistant's token use and time, fed with every reply's usage.
struct TaskUsage {
    std::string assistant;
    bool onThisComputer = false;
    std::int64_t replies = 0;
    std::int64_t read = 0;
    std::int64_t reused = 0;
    std::int64_t wrote = 0;
    double seconds = 0;
    std::optional<double> cost;      // only once a reply reported one
    std::optional<ReplyUsage> last;  // the latest reply, whole

    TaskUsage() = default;
    TaskUsage(std::string assistant, bool onThisComputer)
        : assistant(std::move(assistant)), onThisComputer(onThisComputer) {}

    // Folds one reply in: sums its counts, keeps its place and (non-empty) name, and keeps it whole
    // as `last`.
    void add(const ReplyUsage& reply);

    friend bool operator==(const TaskUsage&, const TaskUsage&) = default;
};

template <>
struct Codec<TaskUsage> {
    static void encode(Json& out, const TaskUsage& value, const CodecOptions& options);
    static TaskUsage decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
