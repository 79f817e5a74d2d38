// The agent loop on pages it never saw, through the built driver and a real Chromium, with the
// app's own gate: a finish over the one step that would have done the task, which failed or which
// the person refused, ends not finished.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "Support/Fixtures.h"
#include "Support/LoopCallbacks.h"
#include "Support/LoopbackServer.h"
#include "Support/ScriptedPlanner.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Loop/FinishCheck.h"
#include "TovinDaemon/Loop/StepTexts.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

class UnfinishedTasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        for (const char* name :
             {"Trains.html", "Booking.html", "BookingReview.html", "BookingDone.html"}) {
            test::LoopbackReply page =
                test::LoopbackReply::text(test::fixture(std::string("Support/Pages/") + name));
            page.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name, page);
        }
        std::filesystem::create_directories(home_.path() / "Root" / "Task");
        std::filesystem::create_directories(home_.path() / "Downloads");
        AgentComputer::Options options;
        options.files = std::make_shared<PersonFiles>(
            PersonFiles::forRoot(home_.path() / "Root", home_.path() / "Downloads",
                                 OfficeConverter(), home_.path() / "Workspaces"));
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(TOVIN_DRIVER_PROGRAM));
        };
        computer_ = std::make_shared<AgentComputer>(std::move(options));
    }
    void TearDown() override {
        if (computer_) {
            if (auto pid = computer_->boundPid()) {
                ::kill(-*pid, SIGTERM);
            }
            computer_->close(false);
        }
    }

    TaskEvent run(const std::string& request) {
        const AgentLoop loop(computer_, planner_, std::make_shared<ApprovalGuard>(Gatekeeper({})),
                             {}, nullptr, {home_.path() / "Root" / "Task"}, SystemClock::shared());
        return callbacks_.run(loop, request);
    }

    PlannedStep open(const std::string& page) {
        return PlannedStep::act(ComputerAction::open(*Url::parse(server_.url("/" + page))),
                                "Opening the page");
    }
    static PlannedStep click(const std::string& label, const std::string& status) {
        return PlannedStep::act(ComputerAction::click(ActionTarget{.label = label}), status);
    }

    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    test::LoopbackServer server_;
    std::shared_ptr<AgentComputer> computer_;
    std::shared_ptr<test::ScriptedPlanner> planner_ = std::make_shared<test::ScriptedPlanner>();
    test::LoopCallbacks callbacks_;
};

TEST_F(UnfinishedTasksTest, TheOnlyStepThatWouldDoTheTaskWasRefusedAndDoneEndsNotFinished) {
    const std::string answer = "I chose the 07:00 train to Belmoor.";
    planner_->then(open("Trains.html"))
        .then(click("Choose X070", "Choosing the 07:00 train"))
        .otherwise(PlannedStep::finish(answer, {}));
    const FinishCheck::Acted refused{
        .action = ComputerAction::click({}),
        .title = "Choosing the 07:00 train",
        .outcome = StepOutcome::failed,
        .reason = StepTexts::failureHint(ComputerAction::click({}), ComputerError::noTarget())};
    EXPECT_EQ(run("Choose the 07:00 train to Belmoor"),
              TaskEvent::failed(FinishCheck::notice(refused) + "\n\n" + answer));
    ASSERT_FALSE(planner_->hints().empty());
    EXPECT_EQ(planner_->hints().back(), FinishCheck::hint(refused));
    EXPECT_EQ(computer_->observe({}).title, "Trains from Arden to Belmoor");
}

TEST_F(UnfinishedTasksTest, ADeclinedReviewEndsNotFinishedAndAnApprovedOneBooks) {
    const std::string answer = "Your booking reference is HI-4821.";
    const auto book = [&] {
        planner_ = std::make_shared<test::ScriptedPlanner>();
        planner_->then(open("Booking.html"))
            .then(PlannedStep::act(
                ComputerAction::fill({{ActionTarget{.label = "Full name"}, "Ada Lovelace"},
                                      {ActionTarget{.label = "Email"}, "ada@example.com"},
                                      {ActionTarget{.label = "Night of stay"}, "15 January 2027"}}),
                "Filling in the guest"))
            .then(click("Review booking", "Reviewing the booking"))
            .then(click("Submit your details", "Sending the booking"))
            .otherwise(PlannedStep::finish(answer, {}));
        return run("Book a room at the Harbour Inn for 15 January 2027");
    };

    callbacks_.answerAsk(ApprovalAnswer::declined());
    const FinishCheck::Acted declined{.action = ComputerAction::click({}),
                                      .title = "Sending the booking",
                                      .outcome = StepOutcome::declined};
    EXPECT_EQ(book(), TaskEvent::failed(FinishCheck::notice(declined) + "\n\n" + answer));
    ASSERT_EQ(callbacks_.asked().size(), 1u);
    EXPECT_EQ(callbacks_.asked()[0].kind, Approval::Kind::submitPersonalData);
    EXPECT_TRUE(server_.requestsFor("/BookingDone.html").empty());

    // Approved, the same steps book the room, and the task is done.
    callbacks_.approve({Approval::Kind::submitPersonalData});
    EXPECT_EQ(book(), TaskEvent::finished(answer));
    EXPECT_EQ(server_.requestsFor("/BookingDone.html").size(), 1u);
}

}  // namespace
}  // namespace tovin
