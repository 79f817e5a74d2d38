#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovin {

// One tool of a configured connector, as the hub lists the tools of all connectors and the
// planner offers them to the model. Kept in memory only.
struct ConnectorTool {
    std::string connector;  // the ConnectorConfig's name
    std::string name;       // the tool's name at its server
    std::string description;
    std::string schema;  // the JSON text of the tool's input schema
    bool readOnly = false;

    static constexpr std::size_t kMaxToolNameLength = 64;

    // The function name under which the tool is offered to a tool-calling model:
    // "<connector>__<name>" (the desktop-apps connector as "desktop-apps") with every character
    // that is not a letter, a number, "_" or "-" (in the Unicode sense, so accents and other
    // scripts stay) replaced one for one by "_", cut to kMaxToolNameLength characters.
    //
    // Two tools can end up with the same name this way; whoever offers tools to a model must
    // use ConnectorToolTable, which keeps offered names unique and maps calls back.
    std::string toolName() const;

    // Whether a model's call by `called` means this tool: its name, or for the desktop apps the
    // name earlier versions offered ("mac-apps__…"), which a conversation begun then still holds.
    bool isCalled(std::string_view called) const;

    friend bool operator==(const ConnectorTool&, const ConnectorTool&) = default;
};

}  // namespace tovin
