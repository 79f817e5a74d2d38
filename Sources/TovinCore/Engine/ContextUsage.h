#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// How full the model's context window is and what fills it, in tokens. The tool-calling planner
// makes one for every model turn; the task keeps the latest; the context ring draws it.
struct ContextUsage {
    // The parts, in display order.
    enum class Part { instructions, skills, tools, apps, memory, conversation };
    static constexpr std::array<Part, 6> allParts{Part::instructions, Part::skills,
                                                  Part::tools,        Part::apps,
                                                  Part::memory,       Part::conversation};

    std::int64_t instructions = 0;        // system instructions, skills excluded
    std::int64_t skills = 0;              // skill guidance in the instructions
    std::int64_t tools = 0;               // the tool table sent with the turn
    std::int64_t apps = 0;                // "Connected app tools that may help"
    std::int64_t memory = 0;              // "What you know about the person"
    std::int64_t conversation = 0;        // every other message
    std::optional<std::int64_t> limit{};  // the window, when the engine reports one

    std::int64_t operator[](Part part) const;
    // The sum of the six parts (the limit is not a part).
    std::int64_t used() const;
    // used() over the limit (a limit below 1 counts as 1), capped at 1; none without a limit.
    std::optional<double> fraction() const;

    // Tokens for a number of characters, 3 characters a token, rounded up.
    static std::int64_t units(std::int64_t characters);
    // Words for a number of tokens (three words for every four tokens).
    static std::int64_t words(std::int64_t tokens);

    // The compact form of every token count shown to the person: "999", "1.5K", "12K". A count of
    // 1000–9999 is written as the person's locale (or the one named) writes numbers: "1,5K" in
    // German, "١٫٥K" in Egyptian Arabic.
    static std::string short_(std::int64_t tokens);
    static std::string short_(std::int64_t tokens, std::string_view localeName);
    // "%@ tokens" in the interface language with short_(tokens) in place.
    static std::string tokens(std::int64_t count);

    friend bool operator==(const ContextUsage&, const ContextUsage&) = default;
};

template <>
struct EnumCases<ContextUsage::Part> {
    static constexpr std::array<std::string_view, 6> names{
        "instructions", "skills", "tools", "apps", "memory", "conversation"};
};

template <>
struct Codec<ContextUsage> {
    static void encode(Json& out, const ContextUsage& value, const CodecOptions& options);
    static ContextUsage decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
