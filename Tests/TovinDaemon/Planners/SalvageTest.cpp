#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {
namespace {

const std::vector<ToolSpec>& salvageOffered() {
    static const std::vector<ToolSpec> tools = {
        {"web_search", "",
         R"({"type":"object","properties":{"query":{},"status":{}},"required":["query","status"]})"},
        {"run_command", "", R"({"properties":{"command":{},"cwd":{}},"required":["command"]})"},
        {"read_file", "", R"({"properties":{"path":{}},"required":["path"]})"},
        {"legacy", "", R"({"properties":{"cmd":{},"command":{}}})"},
        {"loose", "", "not a schema"},
    };
    return tools;
}

// The salvaged calls as "name args" lines, with the ids checked and left out.
std::optional<std::vector<std::string>> salvageSummary(std::string_view reply) {
    const auto calls = ToolPlanner::salvagedCalls(reply, salvageOffered());
    if (!calls) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    static const text::Regex id("text-[0-9A-F]{8}");
    for (const ToolCall& call : *calls) {
        EXPECT_TRUE(id.fullMatch(call.id)) << call.id;
        lines.push_back(call.name + " " + call.arguments);
    }
    return lines;
}

TEST(SalvageTest, CallsWrittenAsText) {
    using Lines = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<Lines>>> cases = {
        {R"(<tool_call>{"name":"web_search","arguments":{"query":"a"}}</tool_call>
<tool_call>{"name":"read_file","arguments":{"path":"~/Shared/x"}}</tool_call>)",
         Lines{R"(web_search {"query":"a"})", R"(read_file {"path":"~/Shared/x"})"}},
        {R"(<tool_call>{"name":"web_search","arguments":{}}</tool_call>
<tool_call>{"name":"delete_everything","arguments":{}}</tool_call>)",
         std::nullopt},
        {R"(Sure. <|tool_call|>{"name":"web_search","parameters":{"query":"b"}} <tool_call>{"name":"read_file"})",
         Lines{R"(web_search {"query":"b"})", "read_file {}"}},
        {R"(<tool_call>{"name":"web_search","arguments":"{\"query\":\"c\"}"})",
         Lines{R"(web_search {"query":"c"})"}},
        {R"(<tool_call>{"name":"web_search","arguments":"not json"}</tool_call>)",
         Lines{"web_search {}"}},
        {R"(<tool_call>{"name":"web_search","arguments":null,"parameters":{"query":"d"}}</tool_call>)",
         std::nullopt},
        {R"(<tool_call>{"name":"web_search","arguments":[1]}</tool_call>)", std::nullopt},
        {R"(<function=run_command><parameter=command>
ls -l
</parameter><parameter=cwd>5</parameter></function>)",
         Lines{R"(run_command {"command":"ls -l","cwd":5})"}},
        {R"(<function=Web_Search><parameter=query>x</parameter></function>)", std::nullopt},
        {R"({"name":"read_file","arguments":{"path":"~/Shared/y"}})",
         Lines{R"(read_file {"path":"~/Shared/y"})"}},
        {R"(web_search({"query":"e"}))", Lines{R"(web_search {"query":"e"})"}},
        {R"(call:read_file {"path":"~/Shared/z"})", Lines{R"(read_file {"path":"~/Shared/z"})"}},
        {R"(I will now call web_search({"query":"e"}))", std::nullopt},
        {R"(web_search: {"query":"e"})", std::nullopt},
        {R"(WEB_SEARCH({"query":"e"}))", std::nullopt},
        {"Just an answer.", std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(salvageSummary(reply), expected) << reply;
    }
}

TEST(SalvageTest, LooksLikeAToolCall) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"text <tool_call> more", true},
        {"x <function=a>", true},
        {R"(web_search: {"query":"e"})", true},
        {R"(call:web_search({"query":"e"}))", true},
        {R"(Then web_search({"query":"e"}))", false},
        {"Plain words.", false},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(ToolPlanner::looksLikeToolCall(reply), expected) << reply;
    }
}

TEST(SalvageTest, PlainAnswer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"( {"done":"It costs 5 €."} )", "It costs 5 €."},
        {R"({"answer":"Friday"})", "Friday"},
        {R"({"done":"","answer":"x"})", R"({"done":"","answer":"x"})"},
        {R"( {"done":true,"answer":"x"})", R"( {"done":true,"answer":"x"})"},
        {" plain ", " plain "},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(ToolPlanner::plainAnswer(reply), expected) << reply;
        EXPECT_EQ(ToolPlanner::plainAnswer(std::string(reply)), expected) << reply;
    }
}

TEST(SalvageTest, RepairAndProblems) {
    const auto repaired = [](std::string name, std::string arguments) {
        return ToolPlanner::repaired({"id1", std::move(name), std::move(arguments)},
                                     salvageOffered())
            .arguments;
    };
    EXPECT_EQ(repaired("run_command", R"({"z":1,"cmd":"ls","shell":"x"})"),
              R"({"command":"ls","shell":"x","z":1})");
    EXPECT_EQ(repaired("run_command", R"({"cmd": "ls", "command": "pwd"})"),
              R"({"cmd": "ls", "command": "pwd"})");
    EXPECT_EQ(repaired("legacy", R"({"cmd": "ls"})"), R"({"cmd": "ls"})");
    // The first alias in the table's order wins; the others stay where they are.
    EXPECT_EQ(repaired("read_file", R"({"filename": 1, "file_path": "a"})"),
              R"({"filename":1,"path":"a"})");

    const auto problem = [](std::string name, std::string arguments) {
        return ToolPlanner::argumentProblem({"id1", std::move(name), std::move(arguments)},
                                            salvageOffered());
    };
    EXPECT_EQ(problem("Web_Search", "{}"),
              "There is no tool named Web_Search. The tools are: legacy, loose, read_file, "
              "run_command, web_search. Use one of them, or answer in words.");
    EXPECT_EQ(problem("web_search", "[1]"),
              "The arguments for web_search must be a JSON object, like {\"name\": value}.");
    EXPECT_EQ(problem("web_search", "  "), "web_search needs query. It takes: query, status.");
    EXPECT_EQ(problem("run_command", R"({"status":"s","dir":"/"})"),
              "run_command needs command (you sent: dir, status). It takes: command, cwd.");
    EXPECT_EQ(problem("web_search", R"({"query":"a"})"), std::nullopt);
    EXPECT_EQ(problem("loose", "{}"), std::nullopt);
}

TEST(SalvageTest, ViewingASavedPage) {
    const auto views = [](std::string name, std::string arguments, std::string request,
                          bool saved) {
        return ToolPlanner::viewsLocalPage({"id", std::move(name), std::move(arguments)}, request,
                                           saved);
    };
    EXPECT_TRUE(views("open_page", R"({"url":"FILE:///home/a/index.html"})", "Make a page", false));
    EXPECT_FALSE(views("open_page", R"({"url":"file:///a"})", "Tell the observer", false));
    EXPECT_FALSE(views("browse", R"({"url":"http://localhost:8000"})", "Make a page", false));
    EXPECT_TRUE(views("browse", R"({"url":"http://localhost:8000"})", "Make a page", true));
    EXPECT_TRUE(views("run_command", R"({"command":"python3 -m http.server"})", "Make", false));
    EXPECT_TRUE(views("run_command", R"({"command":"open index.HTML"})", "Make", false));
    EXPECT_FALSE(views("run_command", R"({"command":"cat index.html"})", "Make", false));
    EXPECT_FALSE(views("read_file", R"({"path":"file://x"})", "Make", true));
}

}  // namespace
}  // namespace tovin
