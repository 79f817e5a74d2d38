#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinOska/Plan/PlanTestSupport.h"
#include "TovinOska/Prompts/ToolPrompts.h"

namespace tovin {
namespace {

using test::ReplyOutcome;

ReplyOutcome callOutcome(std::string name, std::string arguments, const ScreenSnapshot& snapshot) {
    try {
        return ToolPrompts::step(ToolCall{"call-1", std::move(name), std::move(arguments)},
                                 snapshot);
    } catch (const PlanParseError& error) {
        return error;
    }
}

TEST(ToolCallsTest, CallsBecomeStepsOrErrors) {
    ScreenSnapshot shop = test::shopSnapshot();
    shop.context.url = Url::parse("https://b%C3%BCcher.example/login");
    const std::string look = *shop.look();
    std::string lookUpper = look;
    std::transform(lookUpper.begin(), lookUpper.end(), lookUpper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_NE(lookUpper, look);
    ScreenSnapshot bare;
    bare.title = "Nothing";

    struct Case {
        std::string name;
        std::string arguments;
        const ScreenSnapshot* snapshot;
        // The JSON-line reply the call must read as, or the step or error it must give.
        std::variant<std::string, PlannedStep, PlanParseError> expected;
    };
    const std::vector<Case> cases{
        // Rewritten into the JSON-line action object.
        {"open_page", R"({"status":"Opening"})", &shop, PlanParseError::badURL("")},
        {"click", R"({"element":5,"look":"  )" + lookUpper + R"( "})", &shop,
         std::string(R"({"action":{"click":5}})")},
        {"click", R"({"element":"2","status":"Go"})", &shop,
         std::string(R"({"action":{"click":"2"},"status":"Go"})")},
        {"type_text", R"({"element":3,"text":"a@b.c\n"})", &shop,
         std::string(R"({"action":{"type":"a@b.c\n","into":3}})")},
        {"press_key", "{}", &shop, std::string(R"({"action":{"key":"Return"}})")},
        {"scroll", R"({"amount":2})", &shop,
         std::string(R"({"action":{"scroll":"down","amount":2}})")},
        {"make_file", R"({"path":"~/Shared/Task/prices","rows":[["a"]]})", &shop,
         std::string(R"({"action":{"make":"~/Shared/Task/prices.csv","rows":[["a"]]}})")},
        {"make_file", R"({"path":"~/Shared/Task/notes","text":"# Hi"})", &shop,
         std::string(R"({"action":{"make":"~/Shared/Task/notes.md","text":"# Hi"}})")},
        {"make_file", R"({"path":"~/Shared/Task/","text":"x"})", &shop,
         std::string(R"({"action":{"make":"~/Shared/Task/","text":"x"}})")},
        {"move_files", R"({"moves":[{"path":"~/Shared/Task/a.pdf","to":"b.pdf"}]})", &shop,
         std::string(R"({"action":{"rename":"~/Shared/Task/a.pdf","to":"b.pdf"}})")},
        {"move_files", R"({"moves":[{"path":"~/Shared/Task/a.pdf","to":"~/Shared/Task/x/b.pdf"}]})",
         &shop,
         std::string(
             R"({"action":{"move_many":[{"path":"~/Shared/Task/a.pdf","to":"~/Shared/Task/x/b.pdf"}]}})")},
        {"move_files", R"({"copy":true,"moves":[{"path":"a","to":"b"},{"path":"c","to":"d"}]})",
         &shop, PlanParseError::unknownShape()},
        {"pdf_pages",
         R"({"paths":["~/Shared/Task/a.pdf"],"pages":[1,3],"to":"~/Shared/Task/b.pdf"})", &shop,
         std::string(
             R"({"action":{"extract":"~/Shared/Task/a.pdf","pages":[1,3],"to":"~/Shared/Task/b.pdf"}})")},
        {"pdf_pages",
         R"({"paths":["~/Shared/Task/a.pdf","~/Shared/Task/b.pdf"],"pages":[1],"to":"~/Shared/Task/c.pdf"})",
         &shop,
         std::string(
             R"({"action":{"merge":["~/Shared/Task/a.pdf","~/Shared/Task/b.pdf"],"to":"~/Shared/Task/c.pdf"}})")},
        // Checked against the listing the model saw.
        {"click", R"({"element":5,"look":"000000"})", &shop, PlanParseError::staleLook(look)},
        {"click", R"({"element":0,"look":"abc123"})", &bare,
         PlanParseError::staleLook(std::nullopt)},
        {"click", R"({"look":"  "})", &shop, PlanParseError::badLabel("")},
        {"fill_form", R"({"fields":{"3":"x","email":"y"}})", &shop,
         PlanParseError::badLabel("email")},
        {"click", R"({"element":99})", &shop, PlanParseError::badElement(99)},
        // Steps made here.
        {"ask_person", R"({"options":["a",2]})", &shop,
         PlannedStep::askForHelp(HelpRequest::choice("Which one?", {}), "Waiting for your answer")},
        {"sign_in", R"({"status":"ignored"})", &shop,
         PlannedStep::askForHelp(HelpRequest::login("b%C3%BCcher.example"),
                                 "Waiting for you to sign in")},
        {"sign_in", "{}", &bare,
         PlannedStep::askForHelp(HelpRequest::login("the site"), "Waiting for you to sign in")},
        {"connect_app", R"({"app":" Notion\n"})", &shop,
         PlannedStep::askForHelp(HelpRequest::connect("Notion", ""),
                                 "Waiting for you to connect Notion")},
        {"connect_app", R"({"app":"  "})", &shop, PlanParseError::unknownShape()},
        {"give_up", "{}", &shop, PlannedStep::giveUp("Couldn\u2019t finish")},
        {"browse", R"({"goal":" Find trains ","url":"","status":"Looking"})", &shop,
         PlannedStep::act(ComputerAction::browse(BrowseGoal{" Find trains "}), "Looking")},
        {"browse", R"({"goal":"x","url":"ftp://example.com"})", &shop,
         PlanParseError::badURL("ftp://example.com")},
        {"browse", R"({"goal":" "})", &shop, PlanParseError::unknownShape()},
        {"run_command", R"({"command":"ls","network":"yes"})", &shop,
         PlannedStep::act(ComputerAction::command(CommandRun{"ls", false}), "Running a command")},
        {"run_command", R"({"command":" "})", &shop, PlanParseError::unknownShape()},
        // Not a call this mapping answers.
        {"web_search", R"({"query":"x"})", &shop, PlanParseError::unknownTool("web_search")},
        {"click", "[1]", &shop, PlanParseError::noJSON()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.arguments);
        const ReplyOutcome got = callOutcome(c.name, c.arguments, *c.snapshot);
        if (const auto* reply = std::get_if<std::string>(&c.expected)) {
            EXPECT_EQ(got, test::replyOutcome(*reply, *c.snapshot));
        } else if (const auto* step = std::get_if<PlannedStep>(&c.expected)) {
            EXPECT_EQ(got, ReplyOutcome(*step));
        } else {
            EXPECT_EQ(got, ReplyOutcome(std::get<PlanParseError>(c.expected)));
        }
    }
}

TEST(ToolCallsTest, ConnectedAppCallsBecomeConnectorActions) {
    const ConnectorTool tool{"google calendar", "list-events", "Lists.", "{}", true};
    struct Case {
        std::string arguments;
        PlannedStep expected;
    };
    const std::vector<Case> cases{
        {R"({"status":"Reading your week","day":"monday"})",
         PlannedStep::act(ComputerAction::connector(ConnectorCall{"google calendar", "list-events",
                                                                  R"({"day":"monday"})", true}),
                          "Reading your week")},
        {"not json", PlannedStep::act(ComputerAction::connector(ConnectorCall{
                                          "google calendar", "list-events", "{}", true}),
                                      "Using Google Calendar")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            ToolPrompts::step(ToolCall{"c", "google_calendar__list-events", c.arguments}, tool),
            c.expected);
    }
    // The desktop apps by their name, whatever the stored id says.
    const ConnectorTool click{"mac-apps", "click_in_app", "Clicks.", "{}", false};
    EXPECT_EQ(ToolPrompts::step(ToolCall{"c", "desktop-apps__click_in_app", "{}"}, click),
              PlannedStep::act(
                  ComputerAction::connector(ConnectorCall{"mac-apps", "click_in_app", "{}", false}),
                  "Using Desktop Apps"));
}

TEST(ToolCallsTest, AWriteOutsideTheViewSaysWhereItWentInstead) {
    struct Case {
        std::string tool;
        std::string arguments;
        std::optional<std::string> said;
    };
    const std::vector<Case> cases = {
        {"write_file", R"({"path":"~/Documents/hello.txt","text":"Hi"})",
         "~/Documents isn't a folder this task may use, so this went into the task's folder "
         "instead: ~/Shared/Task/hello.txt. Say where it is in your answer."},
        {"make_file", R"({"path":"/tmp/out/report.pdf","text":"x"})",
         "/tmp/out isn't a folder this task may use, so this went into the task's folder "
         "instead: ~/Shared/Task/report.pdf. Say where it is in your answer."},
        {"download", R"({"element":3,"folder":"~/Documents/"})",
         "~/Documents isn't a folder this task may use, so this went into the task's folder "
         "instead: ~/Shared/Task/Documents. Say where it is in your answer."},
        {"move_files",
         R"({"moves":[{"path":"a.pdf","to":"~/Shared/Task/x/"},)"
         R"({"path":"b.pdf","to":"~/Desktop/b.pdf"}]})",
         "~/Desktop isn't a folder this task may use, so this went into the task's folder "
         "instead: ~/Shared/Task/b.pdf. Say where it is in your answer."},
        {"pdf_pages", R"({"paths":["~/Shared/Task/a.pdf"],"to":"~/Desktop/all.pdf"})",
         "~/Desktop isn't a folder this task may use, so this went into the task's folder "
         "instead: ~/Shared/Task/all.pdf. Say where it is in your answer."},
        // In the view, relative, a plain new name, or only read: nothing to say.
        {"write_file", R"({"path":"~/Shared/Task/hello.txt","text":"Hi"})", std::nullopt},
        {"write_file", R"({"path":"~/Shared/Accounting/notes.md","text":"Hi"})", std::nullopt},
        {"write_file", R"({"path":"hello.txt","text":"Hi"})", std::nullopt},
        {"pdf_pages", R"({"paths":["~/Shared/Task/a.pdf"],"to":"all.pdf"})", std::nullopt},
        {"read_file", R"({"path":"~/Documents/hello.txt"})", std::nullopt},
        {"write_file", "not json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolPrompts::placedElsewhere(ToolCall{"id", c.tool, c.arguments}), c.said)
            << c.tool << " " << c.arguments;
    }
}

}  // namespace
}  // namespace tovin
