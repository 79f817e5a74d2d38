// The scripted fakes that the agent-loop tests drive, held to the interfaces' contracts.
#include <gtest/gtest.h>

#include "Support/FakeAppConnection.h"
#include "Support/FakeComputer.h"
#include "Support/FakeFileInspector.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {
namespace {

using test::FakeAppConnection;
using test::FakeComputer;
using test::FakeFileInspector;

ScreenSnapshot screen(std::string title) {
    return ScreenSnapshot{.title = std::move(title),
                          .elements = {ScreenElement("button", "OK", 10, 10, "e1")}};
}

TEST(AgentFakesTest, ComputerMovesThroughItsScriptAndReportsResultsOnce) {
    FakeComputer computer(screen("Start"));
    computer.thenShow(screen("After first"));
    computer.failPerform("no such button");

    EXPECT_EQ(computer.observe({}).title, "Start");
    EXPECT_THROW(computer.perform(ComputerAction::key("Return"), {}), test::FakeComputerError);
    EXPECT_EQ(computer.observe({}).title, "Start");  // a failed action changes nothing

    computer.perform(ComputerAction::key("Tab"), {});
    computer.thenReport(ScreenElement::commandOutputRole, "total 0");
    ScreenSnapshot after = computer.observe({});
    EXPECT_EQ(after.title, "After first");
    ASSERT_EQ(after.elements.size(), 2u);
    EXPECT_EQ(after.elements[1], ScreenElement::result("command output", "total 0"));
    EXPECT_EQ(computer.observe({}).elements.size(), 1u);  // results come once

    computer.perform(ComputerAction::key("Escape"), {});
    EXPECT_EQ(computer.observe({}).title, "After first");  // the screen stays without a script
    EXPECT_EQ(computer.performed(),
              (std::vector{ComputerAction::key("Return"), ComputerAction::key("Tab"),
                           ComputerAction::key("Escape")}));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(computer.observe(stop.get_token()), Cancelled);
    EXPECT_THROW(computer.perform(ComputerAction::key("Tab"), stop.get_token()), Cancelled);
    EXPECT_EQ(computer.performed().size(), 3u);
}

TEST(AgentFakesTest, FileInspectorListsDigestsAndRefuses) {
    FakeFileInspector files({{"~/Shared/a.txt", "one"}, {"~/Shared/sub/b.txt", "two"}});
    files.refuse("~/Private");

    EXPECT_EQ(files.listFiles("~/Shared", {}),
              (std::vector<std::string>{"~/Shared/a.txt", "~/Shared/sub/b.txt"}));
    const auto before = files.fileDigests("~/Shared", {});
    EXPECT_EQ(before.size(), 1u);  // the folder's own files only
    files.put("~/Shared/a.txt", "changed");
    EXPECT_NE(files.fileDigests("~/Shared", {}), before);

    EXPECT_EQ(files.fileText("~/Shared/a.txt", {}), "changed");
    EXPECT_THROW(files.fileText("~/Shared/none.txt", {}), test::FakeFileError);
    EXPECT_THROW(files.listFiles("~/Private/x", {}), test::FakeFileError);
    EXPECT_TRUE(files.listFiles("~/Empty", {}).empty());
}

TEST(AgentFakesTest, AppConnectionAnswersScriptedRepliesUntilClosed) {
    FakeAppConnection app({AppToolInfo{.name = "search", .readOnly = true}});
    app.reply("search", "3 results");
    app.onCall([](const FakeAppConnection::Call& call) { return "echo " + call.arguments; });

    EXPECT_EQ(app.listTools({}).size(), 1u);
    EXPECT_EQ(app.call("search", R"({"q":"a"})", {}), "3 results");
    EXPECT_EQ(app.call("search", R"({"q":"b"})", {}), R"(echo {"q":"b"})");
    EXPECT_THROW(app.call("delete", "{}", {}), test::FakeAppError);

    app.close();
    EXPECT_TRUE(app.isClosed());
    EXPECT_THROW(app.call("search", "{}", {}), test::FakeAppError);
    EXPECT_EQ(app.calls().size(), 4u);
}

}  // namespace
}  // namespace tovin
