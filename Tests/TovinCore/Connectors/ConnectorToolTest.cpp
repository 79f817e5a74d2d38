#include "TovinCore/Connectors/ConnectorTool.h"

#include <gtest/gtest.h>

#include "TovinCore/Connectors/ConnectorToolTable.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

ConnectorTool tool(std::string connector, std::string name, bool readOnly = false) {
    return ConnectorTool{std::move(connector), std::move(name), "", "{}", readOnly};
}

TEST(ConnectorToolName, KeepsLettersNumbersUnderscoresAndDashes) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"My Mail", "send.message", "My_Mail__send_message"},
        {"github", "list-issues_2", "github__list-issues_2"},
        {"Календарь", "события", "Календарь__события"},
        {"日本", "検索", "日本__検索"},
        {"café", "re\u0301sumé", "café__re\u0301sumé"},  // a combining accent stays with its letter
        {"app", "\U0001F44D\U0001F3FD up", "app____up"},  // one emoji, one "_"
        {"app", "\U0001F1EE\U0001F1F9", "app___"},        // a flag is one character
        {"app", "a/b:c\"d", "app__a_b_c_d"},
        {"", "", "__"},
        // The desktop apps as a model reads them, whatever their stored id says.
        {"mac-apps", "look_at_app", "desktop-apps__look_at_app"},
    };
    for (const auto& [connector, name, expected] : cases) {
        EXPECT_EQ(tool(connector, name).toolName(), expected) << connector << " / " << name;
    }
}

// A conversation begun by an earlier version holds the desktop apps' tools by their stored id; the
// model may call them so again. No other connector answers to another name.
TEST(ConnectorToolName, AnswersToItsNameAndTheDesktopAppsToTheirEarlierOne) {
    const ConnectorTool look = tool("mac-apps", "look_at_app");
    EXPECT_TRUE(look.isCalled("desktop-apps__look_at_app"));
    EXPECT_TRUE(look.isCalled("mac-apps__look_at_app"));
    EXPECT_FALSE(look.isCalled("mac-apps__click_in_app"));
    EXPECT_FALSE(look.isCalled("look_at_app"));
    EXPECT_TRUE(tool("notion", "search").isCalled("notion__search"));
    EXPECT_FALSE(tool("desktop-apps", "search").isCalled("mac-apps__search"));
}

TEST(ConnectorToolName, KeepsTheFirstSixtyFourCharacters) {
    EXPECT_EQ(tool(std::string(40, 'c'), std::string(40, 't')).toolName(),
              std::string(40, 'c') + "__" + std::string(22, 't'));
    const std::string name = tool("é" + std::string(30, 'a'), std::string(40, 'b')).toolName();
    EXPECT_EQ(text::characterCount(name), 64u);
    EXPECT_EQ(tool("abc", "d").toolName(), "abc__d");
}

TEST(ConnectorToolTable, KeepsNamesUniqueAndMapsCallsBack) {
    const std::string longConnector(40, 'c');
    const ConnectorToolTable table({
        tool("mail app", "send"),
        tool("mail_app", "send", true),
        tool(longConnector, std::string(30, 't') + "_one"),
        tool(longConnector, std::string(30, 't') + "_two"),
        tool("calendar", "list"),
    });
    const auto& names = table.offeredNames();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "mail_app__send");
    EXPECT_EQ(names[4], "calendar__list");
    EXPECT_EQ(names[2], table.tools()[2].toolName());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_LE(text::characterCount(names[i]), 64u) << names[i];
        ASSERT_NE(table.tool(names[i]), nullptr) << names[i];
        EXPECT_EQ(*table.tool(names[i]), table.tools()[i]);
    }
    EXPECT_EQ(names[1].substr(0, 15), "mail_app__send_");
    EXPECT_EQ(names[1].size(), 21u);

    const auto call = table.call(names[1], R"({"to":"a"})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(*call, (ConnectorCall{"mail_app", "send", R"({"to":"a"})", true}));
    EXPECT_EQ(table.tool("nothing__here"), nullptr);
    EXPECT_FALSE(table.call("nothing__here", "{}").has_value());
}

TEST(ConnectorToolTable, GivesTheSameNamesEveryTime) {
    const std::vector<ConnectorTool> tools = {tool("a b", "x"), tool("a_b", "x"), tool("a.b", "x")};
    const ConnectorToolTable first(tools);
    const ConnectorToolTable second(tools);
    EXPECT_EQ(first.offeredNames(), second.offeredNames());
    EXPECT_NE(first.offeredName(1), first.offeredName(2));
    // A tool's suffix is its own: dropping a colliding neighbour does not rename the others.
    const ConnectorToolTable without({tools[0], tools[2]});
    EXPECT_EQ(without.offeredName(1), first.offeredName(2));
}

// A part of the list (the tools a task's words call for, those a search found) keeps the whole
// list's names, and a call finds its tool by the name shown, by its plain name, or by its own.
TEST(ConnectorToolTable, APartKeepsTheWholeListsNamesAndCallsFindTheirTool) {
    const ConnectorToolTable all({tool("mail app", "send"), tool("mail_app", "send"),
                                  tool("calendar", "list"), tool("mac-apps", "look_at_app")});
    const ConnectorToolTable part = all.subset({all.tools()[1], all.tools()[3]});
    ASSERT_EQ(part.tools().size(), 2u);
    EXPECT_EQ(part.offeredName(0), all.offeredName(1));
    EXPECT_NE(part.offeredName(0), "mail_app__send");
    EXPECT_EQ(part.tools()[0].connector, "mail_app");
    EXPECT_TRUE(all.subset({tool("elsewhere", "x")}).tools().empty());

    const std::vector<std::pair<std::string, std::string>> calls = {
        {all.offeredName(1), "mail_app"},           // as shown, suffix and all
        {"mail_app__send", "mail app"},             // the plain name is the first tool's
        {"list", "calendar"},                       // its own name
        {"mac-apps__look_at_app", "mac-apps"},      // an earlier version's name
        {"desktop-apps__look_at_app", "mac-apps"},  // today's
    };
    for (const auto& [name, connector] : calls) {
        const ConnectorTool* found = all.called(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->connector, connector) << name;
    }
    EXPECT_EQ(all.called("nothing"), nullptr);
}

}  // namespace
}  // namespace tovin
