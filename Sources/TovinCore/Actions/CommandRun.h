#pragma once

#include <functional>
#include <string>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A command line for the command sandbox. Without `network` the sandbox gives the command no
// network at all; with it, the gates decide whether the person is asked first.
struct CommandRun {
    std::string command;  // run by a shell inside the sandbox
    bool network = false;

    friend bool operator==(const CommandRun&, const CommandRun&) = default;
    friend void hashInto(HashBuilder& h, const CommandRun& run) {
        h.add(run.command).add(run.network);
    }
};

template <>
struct Codec<CommandRun> {
    static void encode(Json& out, const CommandRun& value, const CodecOptions& options);
    static CommandRun decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::CommandRun> {
    std::size_t operator()(const tovin::CommandRun& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
