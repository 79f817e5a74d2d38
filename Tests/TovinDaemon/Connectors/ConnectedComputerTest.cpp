#include "TovinDaemon/Connectors/ConnectedComputer.h"

#include <gtest/gtest.h>

#include "Support/FakeComputer.h"
#include "Support/FakeConnectorHub.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinCore/Agent/TaskScope.h"

namespace tovin {
namespace {

const AppToolInfo connectedReadTool{"read", "Reads", "{}", true};

ComputerAction connectedCall(const std::string& connector) {
    return ComputerAction::connector(ConnectorCall{connector, "read", "{}", true});
}

std::vector<std::string> appResults(const ScreenSnapshot& snapshot) {
    std::vector<std::string> labels;
    for (const ScreenElement& element : snapshot.elements) {
        if (element.role == ScreenElement::appResultRole) {
            EXPECT_EQ(element.x, -1);
            EXPECT_EQ(element.y, -1);
            labels.push_back(element.label);
        }
    }
    return labels;
}

TEST(ConnectedComputer, ShowsTheTasksLastReplyUntilItsNextAction) {
    test::FakeConnectorHub fake({{.name = "github", .builtIn = "calendar"}},
                                {{"calendar", {connectedReadTool}}});
    fake.app("calendar").reply("read", "a\nb");
    test::FakeComputer base;
    ConnectedComputer computer(base, fake.hub());
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    {
        TaskScope::Binding bound(first);
        computer.perform(connectedCall("github"), {});
        EXPECT_EQ(appResults(computer.observe({})), std::vector<std::string>{"Github: a | b"});
        EXPECT_EQ(appResults(computer.observe({})).size(), 1u);  // shown on every look
    }
    EXPECT_TRUE(base.performed().empty());
    {
        TaskScope::Binding bound(second);
        EXPECT_TRUE(appResults(computer.observe({})).empty());
        computer.perform(ComputerAction::scroll(0, 100), {});  // another task's action
    }
    {
        TaskScope::Binding bound(first);
        EXPECT_EQ(appResults(computer.observe({})).size(), 1u);
        computer.perform(ComputerAction::scroll(0, 100), {});
        EXPECT_TRUE(appResults(computer.observe({})).empty());
    }
    EXPECT_EQ(base.performed().size(), 2u);
}

TEST(ConnectedComputer, FailuresAreShownAndThrown) {
    test::FakeConnectorHub fake({{.name = "google calendar", .builtIn = "calendar"}},
                                {{"calendar", {connectedReadTool}}});
    fake.app("calendar").failCall("calendar is locked");
    test::FakeComputer base;
    ConnectedComputer computer(base, fake.hub());
    // Outside a task: kept under the all-zero id.
    EXPECT_THROW(computer.perform(connectedCall("google calendar"), {}), test::FakeAppError);
    EXPECT_EQ(appResults(computer.observe({})),
              std::vector<std::string>{"Google Calendar: It didn’t work: calendar is locked"});
    try {
        computer.perform(connectedCall("mail"), {});
        ADD_FAILURE();
    } catch (const DriverError& error) {
        EXPECT_EQ(error, DriverError::failed("No app named mail"));
    }
    EXPECT_EQ(appResults(computer.observe({})),
              std::vector<std::string>{"Mail: It didn’t work: No app named mail"});
    TaskScope::Binding bound(TaskScope::outside);
    EXPECT_EQ(appResults(computer.observe({})).size(), 1u);
}

TEST(ConnectorHubFrames, ComeFromTheOpenConnectionThatKeepsThem) {
    test::FakeConnectorHub fake(
        {{.name = "cal", .builtIn = "calendar"}, {.name = "mac-apps", .builtIn = "apps"}},
        {{"apps", {connectedReadTool}}, {"calendar", {connectedReadTool}}});
    const Uuid task = Uuid::random();
    fake.apps().keepFrame(task, AppFrame{{1, 2, 3}, Date::now()});
    EXPECT_EQ(fake.hub().appFrame(task), std::nullopt);  // nothing open yet
    fake.hub().tools({});
    ASSERT_TRUE(fake.hub().appFrame(task));
    EXPECT_EQ(fake.hub().appFrame(task)->image, (Bytes{1, 2, 3}));
    fake.hub().forgetFrames(task);
    EXPECT_EQ(fake.hub().appFrame(task), std::nullopt);
}

}  // namespace
}  // namespace tovin
