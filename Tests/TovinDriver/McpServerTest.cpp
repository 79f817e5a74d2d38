#include <gtest/gtest.h>

#include <sstream>

#include "McpServer.h"

namespace tovin::driver {
namespace {

ToolTable serverTestTools() {
    ToolTable table;
    table.add(Tool{"look", "Looks.", {{"type", "object"}}, true, [](const nlohmann::json& args) {
                       ToolResult result;
                       result.texts = {"seen " + args.value("what", std::string("nothing"))};
                       result.pngs = {std::string("\x89PNG", 4)};
                       result.structured = {{"seen", true}};
                       return result;
                   }});
    table.add(
        Tool{"act", "Acts.", {{"type", "object"}}, false, [](const nlohmann::json&) -> ToolResult {
                 throw ToolFailure("Nothing to act on.\nsecond line");
             }});
    table.add(Tool{
        "refuse", "Refuses.", {{"type", "object"}}, false, [](const nlohmann::json&) -> ToolResult {
            throw ToolRefusal("browser_ref_stale", "Out of date.", "Look again.");
        }});
    return table;
}

TEST(McpServer, AnswersTheProtocolRequests) {
    const ToolTable tools = serverTestTools();
    McpServer server(tools);
    struct Case {
        std::string line;
        nlohmann::json expected;  // the reply, or null for none
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         {{"jsonrpc", "2.0"},
          {"id", 1},
          {"result",
           {{"protocolVersion", "2024-11-05"},
            {"capabilities", {{"tools", nlohmann::json::object()}}},
            {"serverInfo", {{"name", "tovin-driver"}, {"version", "0.1.0"}}}}}}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
        {R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
         {{"jsonrpc", "2.0"}, {"id", "p"}, {"result", nlohmann::json::object()}}},
        {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
         {{"jsonrpc", "2.0"},
          {"id", 3},
          {"error", {{"code", -32601}, {"message", "Method not found: resources/list"}}}}},
        {R"({"jsonrpc":"2.0","id":4,"meth)",
         {{"jsonrpc", "2.0"},
          {"id", nullptr},
          {"error", {{"code", -32700}, {"message", "Parse error"}}}}},
        {"   ", nullptr},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = server.handle(c.line);
        if (c.expected.is_null()) {
            EXPECT_EQ(reply, "");
        } else {
            EXPECT_EQ(nlohmann::json::parse(reply), c.expected);
        }
    }
}

TEST(McpServer, ListsToolsWithTheirReadOnlyHint) {
    const ToolTable tools = serverTestTools();
    McpServer server(tools);
    const auto reply = nlohmann::json::parse(server.handle(R"({"id":1,"method":"tools/list"})"));
    const auto& list = reply["result"]["tools"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "look");
    EXPECT_EQ(list[0]["annotations"]["readOnlyHint"], true);
    EXPECT_EQ(list[1]["annotations"]["readOnlyHint"], false);
    EXPECT_EQ(list[1]["inputSchema"], nlohmann::json({{"type", "object"}}));
}

TEST(McpServer, CallsToolsAndReportsTheirFailures) {
    const ToolTable tools = serverTestTools();
    McpServer server(tools);
    const auto look = nlohmann::json::parse(server.handle(
        R"({"id":1,"method":"tools/call","params":{"name":"look","arguments":{"what":"a"}}})"))
        ["result"];
    EXPECT_EQ(look["isError"], false);
    EXPECT_EQ(look["structuredContent"], nlohmann::json({{"seen", true}}));
    EXPECT_EQ(look["content"][0], nlohmann::json({{"type", "text"}, {"text", "seen a"}}));
    EXPECT_EQ(look["content"][1],
              nlohmann::json({{"type", "image"}, {"data", "iVBORw=="}, {"mimeType", "image/png"}}));

    const auto act = nlohmann::json::parse(
        server.handle(R"({"id":2,"method":"tools/call","params":{"name":"act"}})"))["result"];
    EXPECT_EQ(act["isError"], true);
    EXPECT_EQ(act["content"][0]["text"], "Nothing to act on.\nsecond line");
    EXPECT_FALSE(act.contains("structuredContent"));

    const auto refused = nlohmann::json::parse(
        server.handle(R"({"id":5,"method":"tools/call","params":{"name":"refuse"}})"))["result"];
    EXPECT_EQ(refused["isError"], true);
    EXPECT_EQ(refused["content"][0]["text"], "Out of date.");
    EXPECT_EQ(refused["structuredContent"], nlohmann::json({{"refusal",
                                                             {{"code", "browser_ref_stale"},
                                                              {"message", "Out of date."},
                                                              {"hint", "Look again."}}}}));

    const auto badArguments = nlohmann::json::parse(server.handle(
        R"({"id":3,"method":"tools/call","params":{"name":"look","arguments":[1]}})"))["result"];
    EXPECT_EQ(badArguments["isError"], true);

    const auto unknown = nlohmann::json::parse(
        server.handle(R"({"id":4,"method":"tools/call","params":{"name":"fly"}})"));
    EXPECT_EQ(unknown["error"]["code"], -32602);
}

TEST(McpServer, ServesLinesInOrderUntilInputEnds) {
    const ToolTable tools = serverTestTools();
    McpServer server(tools);
    std::istringstream in(
        "{\"id\":1,\"method\":\"ping\"}\nnot json\n{\"id\":2,\"method\":\"ping\"}\n");
    std::ostringstream out;
    server.serve(in, out);
    EXPECT_EQ(out.str(),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"error\":{\"code\":-32700,\"message\":\"Parse "
              "error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

}  // namespace
}  // namespace tovin::driver
