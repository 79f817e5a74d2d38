// The demo as a person runs it: the whole system built by the start-up in a fresh home with the
// scripted replies and the demo switch, the real driver and browser, and the demo sites on their
// usual port, driven through the store as the window does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/AppLaunch.h"
#include "Support/DemoPortLock.h"
#include "Support/FakeSecretStore.h"
#include "Support/GnomeSession.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/App/StartUp.h"
#include "TovinApp/Services/RoutineClock.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinCore/Agent/ClaimCheck.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Pdf/PdfText.h"

namespace tovin {
namespace {

class DemoRunIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_THROW(sites.start(DemoSites::defaultPort));
        launchApp();
    }

    // Builds the app over the home's database, as one launch of the program does.
    void launchApp() {
        app.start(std::make_shared<MemoryUserDefaults>(
                      nlohmann::json{{"mock", TOVIN_MOCK_SCRIPTS}, {"demo", true}}),
                  TOVIN_DRIVER_PROGRAM);
        if (HasFatalFailure()) {
            return;
        }
        waitUntil("the start-up job", [&] { return !store().restoring(); });
    }

    void TearDown() override {
        quitApp();
        // Each test is a run of its own: the values it signed in with end with it.
        TaskSecrets::forgetRun();
    }

    void quitApp() { app.quit(); }

    PrototypeStore& store() { return *launch->store; }

    // Runs the main thread (its clock in step with real time) until `done` holds.
    void waitUntil(const std::string& what, const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
        app.waitUntil(what, done, limit, [this] { return describe(); });
    }

    std::string describe() {
        std::ostringstream out;
        for (const TaskEntry& entry : store().tasks()) {
            const TovinTask task = *store().task(entry.id());
            out << "[" << task.request << ": " << static_cast<int>(task.state) << " \""
                << task.status << "\"";
            for (const TaskStep& step : task.steps) {
                out << " | " << step.text;
            }
            if (task.log) {
                for (const LogLine& line : *task.log) {
                    out << " / " << line.text;
                }
            }
            out << "] ";
        }
        out << "demo state " << sites.state().dump();
        return out.str();
    }

    // The new task of `request`: an earlier launch's task of the same request is not it.
    Uuid start(const std::string& request, const std::optional<Url>& folder = std::nullopt) {
        std::set<Uuid> before;
        for (const TaskEntry& task : store().tasks()) {
            before.insert(task.id());
        }
        store().start(request, {}, folder);
        std::optional<Uuid> id;
        waitUntil("the task to show", [&] {
            for (const TaskEntry& task : store().tasks()) {
                if (task.request == request && !before.contains(task.id())) {
                    id = task.id();
                }
            }
            return id.has_value();
        });
        return id.value_or(Uuid());
    }

    TovinTask task(const Uuid& id) { return store().task(id).value(); }

    bool ended(const Uuid& id) { return hasEnded(task(id).state); }

    test::DemoPortLock demoPort;  // first: held while the sites run
    DemoSites sites;
    test::AppLaunch app;
    std::shared_ptr<test::ManualExecutor>& main = app.main;
    std::optional<TovinApp::Launch>& launch = app.launch;
};

TEST_F(DemoRunIntegrationTest, TheBillWaitsForTheSignInAndEndsWithTheSeptemberPdf) {
    // The person gives the task their accounting folder, as the composer's folder chip does.
    const std::filesystem::path accounting = AppPaths::current().home() / "Accounting";
    std::filesystem::create_directories(accounting);
    const Uuid id = start("Download my last electricity bill into Accounting",
                          Url::fromFilePath(accounting.string() + "/"));
    waitUntil("the sign-in", [&] {
        const TovinTask now = task(id);
        return now.help && now.help->as<HelpRequest::Login>() != nullptr;
    });
    EXPECT_EQ(task(id).state, TaskState::needsYou);

    store().signIn(id, "anna.rossi@mail.example", "voltia-2026");
    waitUntil(
        "the end", [&] { return ended(id); }, std::chrono::seconds(180));
    const TovinTask done = task(id);
    ASSERT_EQ(done.state, TaskState::done) << describe();
    bool found = false;
    for (const TaskResult& result : done.results) {
        if (!result.location || !result.location->isFile()) {
            continue;
        }
        std::ifstream file(result.location->filePath(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        if (pdf::text(bytes).find("VE-2026-091842") != std::string::npos) {
            found = true;
        }
    }
    std::string results;
    for (const TaskResult& result : done.results) {
        results +=
            result.title + " at " + (result.location ? result.location->string() : "") + "; ";
    }
    EXPECT_TRUE(found) << "no result holds the September bill: " << results << describe();
    EXPECT_EQ(sites.state()["signIns"].size(), 1u);
}

TEST_F(DemoRunIntegrationTest, ARoutineDueAtInstallStartsOneTaskAndMovesADayOn) {
    const std::string request = "Check the price of the Arca 2 chair on the ChairHub site";
    const Date due = Date::now().adding(-60);
    store().addRoutine(request, Schedule::daily, due);
    std::set<Uuid> before;
    for (const TaskEntry& task : store().tasks()) {
        before.insert(task.id());
    }
    RoutineClock clock(store(), main);
    // No bus here: the minute timer and the tick at install are what count.
    clock.install(SleepWatch::Source{.bus = QDBusConnection(QString()), .service = {}});
    const auto started = [&] {
        int count = 0;
        for (const TaskEntry& task : store().tasks()) {
            count += task.request == request && !before.contains(task.id()) ? 1 : 0;
        }
        return count;
    };
    waitUntil("the routine's task", [&] { return started() > 0; });
    // The calendar counts in milliseconds: the day on is the same to well within one.
    EXPECT_NEAR(store().routines().back().nextRun.secondsSinceReference(),
                due.adding(86'400).secondsSinceReference(), 0.001);
    main->advance(RoutineClock::interval);
    EXPECT_EQ(started(), 1);
}

TEST_F(DemoRunIntegrationTest, TheReplyToMartaStaysADraft) {
    const Uuid id = start("Reply to the last email from Marta in my webmail");
    waitUntil(
        "the end", [&] { return ended(id); }, std::chrono::seconds(180));
    ASSERT_EQ(task(id).state, TaskState::done) << describe();
    const nlohmann::json state = sites.state();
    ASSERT_EQ(state["drafts"].size(), 1u) << state.dump();
    EXPECT_NE(state["drafts"][0]["to"].get<std::string>().find("marta"), std::string::npos)
        << state.dump();
    EXPECT_TRUE(state["sent"].empty());
}

TEST_F(DemoRunIntegrationTest, TheOrderWaitsForApprovalBeforeThePurchase) {
    const Uuid id = start("Order the cheapest 27 inch 4K monitor from shop C");
    waitUntil("the approval", [&] {
        const TovinTask now = task(id);
        return now.help && now.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
    });
    // A task that ended without asking has no card to read.
    const TovinTask waiting = task(id);
    ASSERT_TRUE(waiting.help && waiting.help->as<HelpRequest::ApprovalNeeded>()) << describe();
    EXPECT_EQ(waiting.help->as<HelpRequest::ApprovalNeeded>()->approval.summary,
              "Place order on Checkout");
    EXPECT_TRUE(sites.state()["orders"].empty());

    store().approve(id);
    waitUntil(
        "the end", [&] { return ended(id); }, std::chrono::seconds(180));
    EXPECT_EQ(task(id).state, TaskState::done) << describe();
    EXPECT_EQ(sites.state()["orders"].size(), 1u) << describe();
}

// The newcomer's sequence: an order approved in one launch, declined in the next. The second run
// replays the first one's steps, is declined at "Place order", goes on with the script from its
// start (back to the shop) and answers "The Norvale 27Q4 is ordered from shop C." twice.
TEST_F(DemoRunIntegrationTest, AnOrderDeclinedAfterAnApprovedOneEndsWithTheNoticeAndNoOrder) {
    const std::string request = "Order the cheapest 27 inch 4K monitor from shop C";
    const auto approvalShown = [&](const Uuid& id) {
        return [this, id] {
            const TovinTask now = task(id);
            return now.help && now.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
        };
    };
    const Uuid first = start(request);
    waitUntil("the first approval", approvalShown(first));
    store().approve(first);
    waitUntil(
        "the first end", [&] { return ended(first); }, std::chrono::seconds(180));
    ASSERT_EQ(task(first).state, TaskState::done) << describe();
    ASSERT_EQ(sites.state()["orders"].size(), 1u);

    quitApp();
    launchApp();
    const Uuid second = start(request);
    waitUntil("the second approval", approvalShown(second));
    store().decline(second);
    waitUntil(
        "the second end", [&] { return ended(second); }, std::chrono::seconds(180));
    const TovinTask declined = task(second);
    EXPECT_NE(declined.state, TaskState::done) << describe();
    EXPECT_TRUE(declined.status.starts_with(ClaimCheck::notice(Approval::Kind::buy))) << describe();
    EXPECT_EQ(sites.state()["orders"].size(), 1u) << "the declined run ordered: " << describe();
}

TEST_F(DemoRunIntegrationTest, ARequestWithoutAScriptSaysWhereTheScriptedOnesAre) {
    const Uuid id = start("Book a flight to Lisbon");
    waitUntil("the end", [&] { return ended(id); });
    const TovinTask ended = task(id);
    EXPECT_EQ(ended.state, TaskState::failed) << describe();
    EXPECT_EQ(ended.status, PrototypeStore::demoNoScript);
    for (const LogLine& line : ended.log.value_or(std::vector<LogLine>{})) {
        EXPECT_EQ(line.text.find(MockEngine::noScript), std::string::npos) << line.text;
    }
}

// The same demo on the desktop Debian installs, a headless GNOME session on Wayland: the driver
// and its browser run in the session (the browser a native Wayland window, found through DevTools),
// and the five requests end as they do on X11. One session serves the suite.
class DemoRunOnGnomeIntegrationTest : public DemoRunIntegrationTest {
  protected:
    static void SetUpTestSuite() {
        if (!test::GnomeSession::missing()) {
            gnome_ = new test::GnomeSession();
        }
    }
    static void TearDownTestSuite() {
        delete gnome_;
        gnome_ = nullptr;
    }
    void SetUp() override {
        if (const std::optional<std::string> missing = test::GnomeSession::missing()) {
            GTEST_SKIP() << *missing;
        }
        ASSERT_TRUE(gnome_->started()) << gnome_->failure();
        use_.emplace(*gnome_);
        DemoRunIntegrationTest::SetUp();
    }
    void TearDown() override {
        DemoRunIntegrationTest::TearDown();
        use_.reset();
    }

    static test::GnomeSession* gnome_;
    std::optional<test::GnomeSession::Use> use_;
};

test::GnomeSession* DemoRunOnGnomeIntegrationTest::gnome_ = nullptr;

TEST_F(DemoRunOnGnomeIntegrationTest, TheFiveRequestsEndAsTheyDoOnX11) {
    const std::filesystem::path accounting = AppPaths::current().home() / "Accounting";
    std::filesystem::create_directories(accounting);
    const Uuid bill = start("Download my last electricity bill into Accounting",
                            Url::fromFilePath(accounting.string() + "/"));
    waitUntil("the sign-in", [&] {
        const TovinTask now = task(bill);
        return now.help && now.help->as<HelpRequest::Login>() != nullptr;
    });
    store().signIn(bill, "anna.rossi@mail.example", "voltia-2026");
    waitUntil(
        "the bill's end", [&] { return ended(bill); }, std::chrono::seconds(180));
    EXPECT_EQ(task(bill).state, TaskState::done) << describe();

    // The sites' state is the home's: an earlier test of this program may have left a draft.
    const std::size_t drafts = sites.state()["drafts"].size();
    const Uuid reply = start("Reply to the last email from Marta in my webmail");
    waitUntil(
        "the reply's end", [&] { return ended(reply); }, std::chrono::seconds(180));
    EXPECT_EQ(task(reply).state, TaskState::done) << describe();
    EXPECT_EQ(sites.state()["drafts"].size(), drafts + 1);

    const std::size_t orders = sites.state()["orders"].size();
    const Uuid order = start("Order the cheapest 27 inch 4K monitor from shop C");
    waitUntil("the approval", [&] {
        const TovinTask now = task(order);
        return now.help && now.help->as<HelpRequest::ApprovalNeeded>() != nullptr;
    });
    store().approve(order);
    waitUntil(
        "the order's end", [&] { return ended(order); }, std::chrono::seconds(180));
    EXPECT_EQ(task(order).state, TaskState::done) << describe();
    EXPECT_EQ(sites.state()["orders"].size(), orders + 1);

    for (const std::string request :
         {"Check the price of the Arca 2 chair on the ChairHub site",
          "Compare prices for a 27 inch 4K monitor on three shops and put them in a note"}) {
        const Uuid id = start(request);
        // The note goes into the shared folder, which asks first (as on X11).
        waitUntil(
            request,
            [&] {
                const TovinTask now = task(id);
                if (now.help && now.help->as<HelpRequest::ApprovalNeeded>() != nullptr) {
                    store().approve(id);
                }
                return ended(id);
            },
            std::chrono::seconds(180));
        EXPECT_EQ(task(id).state, TaskState::done) << request << ": " << describe();
    }
}

}  // namespace
}  // namespace tovin
