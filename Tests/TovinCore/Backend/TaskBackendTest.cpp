#include "TovinCore/Backend/TaskBackend.h"

#include <gtest/gtest.h>

#include "Support/FakeTaskBackend.h"

namespace tovin {
namespace {

// The fake overrides every operation to record it; the defaults are reached with qualified calls.
TEST(TaskBackendTest, DefaultScreenForATaskIsTheWholeScreen) {
    FakeTaskBackend backend;
    backend.setScreen(Bytes{1, 2, 3});
    backend.setTaskScreen(Uuid::random(), Bytes{9});  // another task's frame plays no part

    EXPECT_EQ(backend.TaskBackend::screen(Uuid::random()), (Bytes{1, 2, 3}));

    backend.setScreen(std::nullopt);
    EXPECT_EQ(backend.TaskBackend::screen(Uuid::random()), std::nullopt);
}

TEST(TaskBackendTest, DefaultSetAppsOffAndWarmUpChangeNothing) {
    FakeTaskBackend backend;
    const Uuid id = backend.start("Plan a trip", {}, std::nullopt);
    auto stream = backend.updates();
    const auto callsBefore = backend.calls();

    backend.TaskBackend::setAppsOff({"Gmail", "Slack"}, id);
    backend.TaskBackend::setAppsOff({}, std::nullopt);
    backend.TaskBackend::warmUp();

    EXPECT_EQ(backend.calls(), callsBefore);
    EXPECT_FALSE(stream.tryNext());
    EXPECT_EQ(backend.task(id)->state, TaskState::running);
}

TEST(TaskBackendTest, ReplyMessageQuotesTheQuestion) {
    EXPECT_EQ(TaskBackend::replyMessage("Which day?", "Tuesday"),
              "Answer to your question \u201CWhich day?\u201D: Tuesday");
}

TEST(TaskBackendTest, FakeStartPublishesBeforeReturningAndKeepsTheCallersIdentifier) {
    FakeTaskBackend backend;
    auto stream = backend.updates();
    const Uuid chosen = Uuid::random();

    EXPECT_EQ(backend.start("Book a table", {}, std::nullopt, chosen), chosen);
    auto published = stream.tryNext();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->id(), chosen);
    EXPECT_EQ(published->state, TaskState::running);
    EXPECT_EQ(published->status, "Getting started");

    EXPECT_NE(backend.start("Book a table", {}, std::nullopt),
              backend.start("Book a table", {}, std::nullopt));
}

}  // namespace
}  // namespace tovin
