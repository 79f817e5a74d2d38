#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One connector as the person added it. The hub picks the kind of connection in this order: a
// `builtIn` kind, then a `url`, then `command` with `arguments`.
//
// Secrets never live here: `secrets` only names them, and their values are in the keychain under
// "Tovin connector " followed by `name`.
struct ConnectorConfig {
    std::string name;     // finds the connector, names its keychain items and its tools
    std::string command;  // the program of a local MCP server; empty when not used
    std::vector<std::string> arguments;
    std::vector<std::string> secrets;                   // names such as "API_KEY"
    std::optional<std::string> url = std::nullopt;      // a remote MCP server
    std::optional<std::string> builtIn = std::nullopt;  // "apps", "calendar" or "reminders"
    std::optional<bool> signIn =
        std::nullopt;  // the remote server is reached after an OAuth sign-in

    friend bool operator==(const ConnectorConfig&, const ConnectorConfig&) = default;
};

// Written by hand now and then, so reading is lenient: only "name" is required; a missing or null
// "command", "arguments" or "secrets" reads as empty. A present value of the wrong type still
// fails.
template <>
struct Codec<ConnectorConfig> {
    static void encode(Json& out, const ConnectorConfig& value, const CodecOptions& options);
    static ConnectorConfig decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
