#include "TovinDaemon/Connectors/MCPImport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin::MCPImport {
namespace {

std::optional<std::map<std::string, std::string>> textTable(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> out;
    for (const auto& [name, entry] : value.items()) {
        if (!entry.is_string()) {
            return std::nullopt;
        }
        out[name] = entry.get<std::string>();
    }
    return out;
}

std::string importedName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        out += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<Found> importedServer(const std::string& name, const Json& value,
                                    const std::string& source) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    if (const auto disabled = value.find("disabled");
        disabled != value.end() && disabled->is_boolean() && disabled->get<bool>()) {
        return std::nullopt;
    }
    Found found{.config = ConnectorConfig{.name = importedName(name)}, .source = source};
    if (const auto url = value.find("url"); url != value.end() && url->is_string()) {
        const std::string address = url->get<std::string>();
        if (!address.starts_with("https://")) {
            return std::nullopt;
        }
        found.config.url = address;
        const auto headers = value.find("headers");
        const auto table = headers == value.end() ? std::nullopt : textTable(*headers);
        if (table) {
            for (const auto& [header, text] : *table) {
                std::string lowered;
                for (const char c : header) {
                    lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                if (lowered == "authorization") {
                    found.config.secrets = {"API_KEY"};
                    found.secrets["API_KEY"] = text.starts_with("Bearer ") ? text.substr(7) : text;
                    break;
                }
            }
        }
        return found;
    }
    const auto command = value.find("command");
    if (command == value.end() || !command->is_string()) {
        return std::nullopt;
    }
    found.config.command = command->get<std::string>();
    if (const auto args = value.find("args");
        args != value.end() && args->is_array() &&
        std::all_of(args->begin(), args->end(), [](const Json& a) { return a.is_string(); })) {
        found.config.arguments = args->get<std::vector<std::string>>();
    }
    if (const auto env = value.find("env"); env != value.end()) {
        if (auto table = textTable(*env)) {
            for (const auto& [variable, text] : *table) {
                found.config.secrets.push_back(variable);
            }
            found.secrets = std::move(*table);
        }
    }
    return found;
}

}  // namespace

std::vector<std::pair<std::string, std::filesystem::path>> knownFiles(
    const std::filesystem::path& home, const std::filesystem::path& configHome) {
    return {{"Claude", configHome / "Claude" / "claude_desktop_config.json"},
            {"Cursor", home / ".cursor" / "mcp.json"},
            {"VS Code", configHome / "Code" / "User" / "mcp.json"}};
}

std::vector<std::pair<std::string, std::filesystem::path>> knownFiles() {
    const char* home = std::getenv("HOME");
    const std::filesystem::path homeFolder = home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path configHome =
        config && *config ? std::filesystem::path(config) : homeFolder / ".config";
    return knownFiles(homeFolder, configHome);
}

std::vector<Found> parse(std::string_view bytes, const std::string& source) {
    const Json document = tryParseJson(bytes).value_or(Json());
    if (!document.is_object()) {
        return {};
    }
    auto table = document.find("mcpServers");
    if (table == document.end()) {
        table = document.find("servers");
    }
    if (table == document.end() || !table->is_object()) {
        return {};
    }
    std::vector<Found> out;
    for (const auto& [name, value] : table->items()) {  // nlohmann keeps names sorted
        if (std::optional<Found> found = importedServer(name, value, source)) {
            out.push_back(std::move(*found));
        }
    }
    return out;
}

std::vector<Found> scan(const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
    std::vector<Found> out;
    for (const auto& [source, file] : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        for (Found& found : parse(bytes, source)) {
            if (std::none_of(out.begin(), out.end(),
                             [&](const Found& kept) { return kept.id() == found.id(); })) {
                out.push_back(std::move(found));
            }
        }
    }
    return out;
}

}  // namespace tovin::MCPImport
