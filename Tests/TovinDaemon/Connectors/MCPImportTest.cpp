#include "TovinDaemon/Connectors/MCPImport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"

namespace tovin {
namespace {

using MCPImport::Found;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MCPImport, ReadsServerEntries) {
    const std::vector<Found> found = MCPImport::parse(R"({"mcpServers": {
        "GitHub Tools": {"command": "npx", "args": ["-y", "gh"], "env": {"Z_KEY": "z", "A_KEY": "a"}},
        "Off": {"command": "x", "disabled": true},
        "On": {"command": "y", "disabled": false, "args": ["a", 1], "env": {"N": 2}},
        "Plain": {"url": "http://a.example/mcp", "command": "z"},
        "Remote": {"url": "https://r.example/mcp", "headers": {"Authorization": "Bearer tok"}},
        "Raw": {"url": "https://raw.example/mcp", "headers": {"authorization": "key123"}},
        "Open": {"url": "https://open.example/mcp"}
    }, "servers": {"ignored": {"command": "q"}}})",
                                                      "Claude");
    const std::vector<Found> expected{
        {ConnectorConfig{.name = "github-tools",
                         .command = "npx",
                         .arguments = {"-y", "gh"},
                         .secrets = {"A_KEY", "Z_KEY"}},
         {{"A_KEY", "a"}, {"Z_KEY", "z"}},
         "Claude"},
        {ConnectorConfig{.name = "on", .command = "y"}, {}, "Claude"},
        {ConnectorConfig{.name = "open", .url = "https://open.example/mcp"}, {}, "Claude"},
        {ConnectorConfig{.name = "raw", .secrets = {"API_KEY"}, .url = "https://raw.example/mcp"},
         {{"API_KEY", "key123"}},
         "Claude"},
        {ConnectorConfig{.name = "remote", .secrets = {"API_KEY"}, .url = "https://r.example/mcp"},
         {{"API_KEY", "tok"}},
         "Claude"},
    };
    EXPECT_EQ(found, expected);
    EXPECT_EQ(MCPImport::parse(R"({"servers": {"a b": {"command": "c"}}})", "VS Code").at(0).id(),
              "a-b");
    for (const char* nothing : {"", "[]", "not json", R"({"mcpServers": []})"}) {
        EXPECT_TRUE(MCPImport::parse(nothing, "Cursor").empty()) << nothing;
    }
}

TEST(MCPImport, ScansTheKnownFilesFirstOneWins) {
    test::TempDir home;
    const auto files = MCPImport::knownFiles(home.path(), home / ".config");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].second, home / ".config/Claude/claude_desktop_config.json");
    EXPECT_EQ(files[1].second, home / ".cursor/mcp.json");
    EXPECT_EQ(files[2].second, home / ".config/Code/User/mcp.json");
    writeFile(
        files[0].second,
        R"({"mcpServers": {"Notes": {"command": "claude-notes"}, "notes": {"command": "b"}}})");
    writeFile(files[1].second, R"({"mcpServers": {"notes": {"command": "cursor-notes"},
                                  "Mail": {"command": "mail"}}})");
    // VS Code's file is missing: skipped.
    const std::vector<Found> found = MCPImport::scan(files);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].config.command, "claude-notes");
    EXPECT_EQ(found[0].source, "Claude");
    EXPECT_EQ(found[1].id(), "mail");
    EXPECT_EQ(found[1].source, "Cursor");
}

}  // namespace
}  // namespace tovin
