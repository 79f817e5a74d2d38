#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Connectors/ConnectorConfig.h"

// The MCP servers set up in other programs on this computer (Claude, Cursor, VS Code), read as
// connectors with their secrets. Only reads; stateless; any thread.
namespace tovin::MCPImport {

struct Found {
    ConnectorConfig config;
    std::map<std::string, std::string> secrets;  // secret name -> value
    std::string source;                          // the program's label

    const std::string& id() const { return config.name; }
    friend bool operator==(const Found&, const Found&) = default;
};

// The programs' files for the person's home: "Claude" and "VS Code" under $XDG_CONFIG_HOME
// (~/.config when unset), "Cursor" under the home folder.
std::vector<std::pair<std::string, std::filesystem::path>> knownFiles();
std::vector<std::pair<std::string, std::filesystem::path>> knownFiles(
    const std::filesystem::path& home, const std::filesystem::path& configHome);

// Every readable file's entries, the first of an id kept.
std::vector<Found> scan(const std::vector<std::pair<std::string, std::filesystem::path>>& files);
std::vector<Found> parse(std::string_view bytes, const std::string& source);

}  // namespace tovin::MCPImport
