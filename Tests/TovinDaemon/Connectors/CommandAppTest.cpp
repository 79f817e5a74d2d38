#include "TovinDaemon/Connectors/CommandApp.h"

#include <gtest/gtest.h>

#include "Support/ScriptedDriver.h"
#include "TovinDaemon/Gates/AppError.h"

namespace tovin {
namespace {

TEST(CommandApp, ReplyTextAndErrors) {
    struct Case {
        std::string name;
        DriverReply reply;
        std::string expected;  // the text, or the failure's text
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"text items win over structured content",
         {.structured = R"({"a":1})", .text = "line one\nline two"},
         "line one\nline two"},
        {"structured content alone", {.structured = R"({"a":1})"}, R"({"a":1})"},
        {"neither", {}, "{}"},
        {"an error reply keeps its first 300 characters",
         {.text = std::string(1000, 'e'), .isError = true},
         std::string(300, 'e'),
         true},
        {"an error with only structured content",
         {.structured = R"({"why":"no"})", .isError = true},
         R"({"why":"no"})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto driver = std::make_shared<test::ScriptedDriver>();
        driver->reply("tool", c.reply);
        CommandApp app(driver);
        if (c.fails) {
            try {
                app.call("tool", "{}", {});
                ADD_FAILURE() << "no failure";
            } catch (const AppError& error) {
                EXPECT_EQ(error, AppError::failed(c.expected));
            }
        } else {
            EXPECT_EQ(app.call("tool", R"({"q":1})", {}), c.expected);
        }
        EXPECT_EQ(driver->calls().back().tool, "tool");
    }
}

TEST(CommandApp, ToolsAsListedAndCloseEndsTheProgram) {
    auto driver = std::make_shared<test::ScriptedDriver>();
    driver->tools({{"bare", "bare", R"({"type":"object","properties":{}})", false},
                   {"read", "Reads", R"({"type":"object"})", true}});
    CommandApp app(driver);
    EXPECT_EQ(
        app.listTools({}),
        (std::vector<AppToolInfo>{{"bare", "bare", R"({"type":"object","properties":{}})", false},
                                  {"read", "Reads", R"({"type":"object"})", true}}));
    CommandApp copy = app;
    copy.close();
    EXPECT_TRUE(driver->closed());
    EXPECT_THROW(app.listTools({}), DriverError);
}

}  // namespace
}  // namespace tovin
