#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

class ObjectReader;

// Where a reply came from, as every stored usage names it: "onThisMac", the name records have
// always been written with. `readOnThisComputer` also reads "onThisComputer", which a few builds
// wrote instead; with neither it throws DecodingError for the missing "onThisMac".
inline constexpr std::string_view kOnThisComputerKey = "onThisMac";
bool readOnThisComputer(const ObjectReader& reader);

// Token and time use of one model reply. Engines fill it; the task keeps the latest one inside its
// usage, and its summary becomes a line of the task's log and of the trace.
struct ReplyUsage {
    std::string assistant{};  // display name of the assistant that answered; may be empty
    bool onThisComputer = false;
    std::int64_t read = 0;   // prompt tokens read
    std::int64_t wrote = 0;  // tokens written
    double seconds = 0;      // the whole reply
    std::optional<double> readSeconds{};
    std::optional<double> loadSeconds{};   // getting the model ready
    std::optional<std::int64_t> reused{};  // prompt tokens served from the engine's prompt cache
    std::optional<double> cost{};          // US dollars

    // Tokens written per second of writing (the whole time less reading and loading); none when
    // nothing was written or no time is left for writing.
    std::optional<double> writeSpeed() const;

    // One line such as "Local model · read 2048 (1024 already read) in 0.8 s · wrote 120 at 40/s ·
    // got ready in 1.0 s · 4.8 s". Fixed English, never translated, and numbers always use "." as
    // the decimal mark whatever the process's locale.
    std::string summary() const;

    friend bool operator==(const ReplyUsage&, const ReplyUsage&) = default;
};

template <>
struct Codec<ReplyUsage> {
    static void encode(Json& out, const ReplyUsage& value, const CodecOptions& options);
    static ReplyUsage decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
