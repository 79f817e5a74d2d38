#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepRecord.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Task/Approval.h"

namespace tovin {

// Which model size should answer a packed step.
enum class ModelTier { small, large };

template <>
struct EnumCases<ModelTier> {
    static constexpr std::array<std::string_view, 2> names{"small", "large"};
};

// One step of the task plan with its done mark.
struct OskaPlanStep {
    std::string step;
    bool done = false;
    friend bool operator==(const OskaPlanStep&, const OskaPlanStep&) = default;
};

// Everything packed for one step of the JSON-line planner.
struct OskaInput {
    std::string request;
    std::vector<std::string> constraints;  // the person's rules, always followed
    std::optional<Approval> pendingApproval = std::nullopt;
    std::vector<MemoryItem> memories;  // packing keeps the first ones that fit
    std::vector<StepRecord> history;   // oldest first
    ScreenSnapshot snapshot;
    std::optional<std::string> hint = std::nullopt;  // a one-off note, such as a refused reply
    std::vector<std::string> notes;                  // values the model asked to keep
    std::vector<OskaPlanStep> plan;
};

// The two turns of one packed step.
struct PackedPrompt {
    std::vector<ChatTurn> messages;  // system, then user
    ModelTier tier = ModelTier::small;
    int estimatedTokens = 0;
    std::vector<std::string> trimmed;  // "memory", "screen": what had to be cut, in that order
    friend bool operator==(const PackedPrompt&, const PackedPrompt&) = default;
};

// The JSON-line planner's prompt settings and the builders of what it sends. Pure; any thread.
struct Oska {
    int budget = 0;       // tokens of one packed step, steering the memory cap and screen budget
    int recentSteps = 0;  // latest steps listed one by one
    std::optional<std::string> style = std::nullopt;  // absent or blank: the default style

    // The system and user turn of one step. The task, rules, plan, notes and history are never
    // cut, so the result can exceed the budget; the screen always gets at least 200 tokens.
    PackedPrompt pack(const OskaInput& input) const;

    static std::string systemPrompt();
    static std::vector<ChatTurn> planPrompt(std::string_view request,
                                            const std::vector<std::string>& constraints);
    // At most six non-empty plan steps from the model's reply; empty when it has none.
    static std::vector<std::string> parsePlan(std::string_view reply);
    // (UTF-8 bytes + 3) / 4.
    static int tokens(std::string_view text);
    // Whether the request speaks of the person's own things or habits.
    static bool needsMemory(std::string_view request);
    static std::string history(const std::vector<StepRecord>& steps, int recent);
    // The fenced screen listing and whether elements were left out to fit `budget`.
    static std::pair<std::string, bool> screen(const ScreenSnapshot& snapshot, int budget);
    static ModelTier tier(const OskaInput& input, bool trimmed);
};

}  // namespace tovin
