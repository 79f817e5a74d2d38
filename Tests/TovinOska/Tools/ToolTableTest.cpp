#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinOska/Prompts/ToolPrompts.h"

namespace tovin {
namespace {

std::vector<std::string> toolNames(const std::vector<ToolSpec>& specs) {
    std::vector<std::string> names;
    for (const ToolSpec& spec : specs) {
        names.push_back(spec.name);
    }
    return names;
}

std::vector<ToolSpec> everyTool() {
    std::vector<ToolSpec> all = ToolPrompts::tools();
    all.insert(all.end(), ToolPrompts::webTools().begin(), ToolPrompts::webTools().end());
    for (const ToolSpec* extra :
         {&ToolPrompts::researchTool(), &ToolPrompts::browseTool(), &ToolPrompts::commandTool(),
          &ToolPrompts::connectApp(), &ToolPrompts::findAppTools(), &ToolPrompts::useAppTool()}) {
        all.push_back(*extra);
    }
    return all;
}

TEST(ToolTableTest, TableHoldsTheToolsInOrder) {
    EXPECT_EQ(toolNames(ToolPrompts::tools()),
              (std::vector<std::string>{
                  "open_page",   "click",      "type_text",   "fill_form",    "select_option",
                  "press_key",   "scroll",     "download",    "read_file",    "write_file",
                  "make_file",   "move_files", "delete_file", "convert_file", "list_folder",
                  "make_folder", "find_files", "pdf_pages",   "use_skill",    "update_plan",
                  "ask_person",  "sign_in",    "give_up"}));
    EXPECT_EQ(
        ToolPrompts::tools()[0].parameters,
        R"({"type":"object","properties":{"url":{"type":"string","description":"https URL"},"status":{"type":"string"}},"required":["url","status"]})");
    EXPECT_EQ(ToolPrompts::tools()[2].description,
              "Type into a field in Tovin's browser. End the text with \\n to press Return.");
}

TEST(ToolTableTest, EverySchemaParsesWithStatusLastWhereItBelongs) {
    for (const ToolSpec& tool : everyTool()) {
        SCOPED_TRACE(tool.name);
        const nlohmann::ordered_json schema =
            nlohmann::ordered_json::parse(tool.parameters, nullptr, false);
        ASSERT_TRUE(schema.is_object());
        EXPECT_EQ(schema.dump(), tool.parameters);  // compact, nothing reordered
        const auto& properties = schema.at("properties");
        const auto& required = schema.at("required");
        const bool withStatus = tool.name != "find_app_tools" && tool.name != "use_app_tool";
        EXPECT_EQ(properties.contains("status"), withStatus);
        if (withStatus) {
            EXPECT_EQ(std::prev(properties.end()).key(), "status");
            EXPECT_EQ(required.back(), "status");
        }
    }
    const auto required = [](const ToolSpec& tool) {
        return nlohmann::json::parse(tool.parameters)
            .at("required")
            .get<std::vector<std::string>>();
    };
    EXPECT_EQ(required(ToolPrompts::tools()[10]), (std::vector<std::string>{"path", "status"}));
    EXPECT_EQ(required(ToolPrompts::tools()[6]), (std::vector<std::string>{"direction", "status"}));
    EXPECT_EQ(required(ToolPrompts::tools()[17]),
              (std::vector<std::string>{"paths", "to", "status"}));
    EXPECT_EQ(required(ToolPrompts::useAppTool()), (std::vector<std::string>{"tool", "arguments"}));
}

TEST(ToolTableTest, ConnectedAppToolsAreListedCleaned) {
    const ConnectorToolTable apps({
        ConnectorTool{"notion", "search", "Finds <b>pages</b>\nin the workspace. More text.",
                      R"({"type":"object","properties":{"q":{"enum":["<i>"],"description":"x"}}})"},
        ConnectorTool{"notion", "broken", "Breaks.", "not json\n<script>"},
        ConnectorTool{"mail", "list", "Lists.", R"(["array"])"},
    });
    EXPECT_EQ(ToolPrompts::describe(apps),
              "- notion__search: Finds \u2039b\u203Apages\u2039/b\u203A Arguments: "
              "{\"properties\":{\"q\":{\"enum\":[\"\u2039i\u203A\"]}},\"type\":\"object\"}\n"
              "- notion__broken: Breaks. Arguments: {}\n"
              "- mail__list: Lists. Arguments: {}");
    EXPECT_TRUE(ToolPrompts::appToolsPart(apps).starts_with(
        "Connected app tools that may help (run one with use_app_tool; find others with "
        "find_app_tools):\n- notion__search: "));
    EXPECT_TRUE(ToolPrompts::foundAppTools(apps).starts_with("Run one with use_app_tool:\n- "));

    const ConnectorToolTable none;
    EXPECT_EQ(ToolPrompts::appToolsPart(none), "");
    EXPECT_EQ(ToolPrompts::foundAppTools(none),
              "No connected app has a tool for that. Try other words, or another way.");
}

TEST(ToolTableTest, CollidingAppToolsKeepTheirOfferedNames) {
    const ConnectorToolTable apps({ConnectorTool{"mail app", "send", "A.", "{}"},
                                   ConnectorTool{"mail_app", "send", "B.", "{}"}});
    const std::string listing = ToolPrompts::describe(apps);
    EXPECT_NE(listing.find("- " + apps.offeredName(0) + ": A."), std::string::npos);
    EXPECT_NE(listing.find("- " + apps.offeredName(1) + ": B."), std::string::npos);
    EXPECT_NE(apps.offeredName(0), apps.offeredName(1));
}

TEST(ToolTableTest, OfferedToolsFollowTheBrowserInUse) {
    ToolPrompts::Offer chrome{.personsChrome = true, .browse = true};
    EXPECT_EQ(
        toolNames(ToolPrompts::offered(chrome)),
        (std::vector<std::string>{
            "read_file", "write_file", "make_file", "move_files", "delete_file", "convert_file",
            "list_folder", "make_folder", "find_files", "pdf_pages", "use_skill", "update_plan",
            "ask_person", "give_up", "web_search", "web_fetch", "research", "browse"}));

    ToolPrompts::Offer own{.browse = true, .commands = true, .appTools = true, .connect = true};
    own.denied = {"read_file"};
    EXPECT_EQ(toolNames(ToolPrompts::offered(own)),
              (std::vector<std::string>{
                  "open_page",  "click",       "download",       "write_file",   "make_file",
                  "move_files", "delete_file", "convert_file",   "list_folder",  "make_folder",
                  "find_files", "pdf_pages",   "use_skill",      "update_plan",  "ask_person",
                  "sign_in",    "give_up",     "web_search",     "web_fetch",    "research",
                  "browse",     "run_command", "find_app_tools", "use_app_tool", "connect_app"}));

    EXPECT_EQ(ToolPrompts::offered({}).size(), 26u);
}

}  // namespace
}  // namespace tovin
