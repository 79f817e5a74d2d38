#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Support/Deadline.h"
#include "Support/DemoPortLock.h"
#include "Support/FocusLock.h"
#include "Support/RecordedTrace.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Backend/LocalBackend.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinDemoSites/DemoSites.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

constexpr const char* kBackendDemoEmail = "anna.rossi@mail.example";
constexpr const char* kBackendDemoPassword = "voltia-2026";

// What the planner replies, step by step, for the bill task: the portal, a sign-in the person
// answers, the September bill into the task's own folder, done (and done again when asked to
// check).
const char* const kBillScript = R"json({
  "match": "electricity bill",
  "plan": ["Open the portal", "Sign in", "Download the September bill"],
  "steps": [
    "{\"action\":{\"open\":\"http://127.0.0.1:8765/portal/login.html\"}}",
    "{\"help\":\"login\",\"site\":\"Voltia Energia\"}",
    "{\"action\":{\"download\":\"{{find:Download the September 2026 bill}}\",\"to\":\"~/Shared/Task\"}}",
    "{\"done\":\"The September bill is in the task folder.\"}",
    "{\"done\":\"The September bill is in the task folder.\"}"
  ]
})json";

// A task that opens the portal but names another site for the sign-in.
const char* const kOtherHostScript = R"json({
  "match": "bank statement",
  "steps": [
    "{\"action\":{\"open\":\"http://127.0.0.1:8765/portal/login.html\"}}",
    "{\"help\":\"login\",\"site\":\"bank.example\"}"
  ]
})json";

// The back end on its real chain: the built driver and Chromium under the test X server, the
// demo sites on their port, the scripted planner engine and a database file on disk.
class LocalBackendEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
        paths_.emplace(AppPaths::fromEnvironment());
        UserDefaults::setStandard(defaults_);
        std::filesystem::create_directories(home_.path() / "Downloads");
        std::filesystem::create_directories(home_.path() / "Scripts");
        files::writeAtomically(home_.path() / "Scripts" / "bill.json", kBillScript);
        files::writeAtomically(home_.path() / "Scripts" / "other.json", kOtherHostScript);
        demo_.start(DemoSites::defaultPort);
    }
    void TearDown() override {
        closeAgentComputer();
        demo_.stop();
        // Each test is a run of its own: the values it signed in with end with it.
        TaskSecrets::forgetRun();
    }

    // A run that failed half-way may have left its browser open.
    void closeAgentComputer() {
        if (agentComputer_) {
            if (auto pid = agentComputer_->boundPid()) {
                ::kill(-*pid, SIGTERM);
            }
            agentComputer_->close(true);
        }
    }

    LocalBackend::Setup setup(std::shared_ptr<Database> database) {
        closeAgentComputer();
        files_ = std::make_shared<PersonFiles>(
            PersonFiles::forTasks(home_.path() / "Tasks", home_.path() / "Downloads",
                                  OfficeConverter(), home_.path() / "Workspaces"));
        AgentComputer::Options options;
        options.files = files_;
        options.defaultBrowser = [] { return std::nullopt; };
        options.makeDriver = [] {
            return std::shared_ptr<DriverLink>(DriverConnection::launch(TOVIN_DRIVER_PROGRAM));
        };
        agentComputer_ = std::make_shared<AgentComputer>(std::move(options));
        LocalBackend::Setup made;
        made.engine = std::make_shared<MockEngine>(home_.path() / "Scripts");
        made.computerControl = std::make_shared<LiveAgentComputerControl>(agentComputer_);
        made.files = files_;
        made.online = [] { return std::shared_ptr<ToolCallingEngine>(); };
        // The scripted engine answers planner requests only.
        made.checkCompletion = false;
        made.defaults = defaults_;
        made.database = std::move(database);
        made.installToolkit = false;
        return made;
    }

    // Taken first and let go last: the demo port and the display's focus are this test's for
    // its whole run.
    test::DemoPortLock demoPort_;
    test::DriverFocusLock focus_;
    test::TempDir home_;
    std::optional<AppPaths::Override> paths_;
    std::shared_ptr<MemoryUserDefaults> defaults_ = std::make_shared<MemoryUserDefaults>();
    DemoSites demo_;
    std::shared_ptr<PersonFiles> files_;
    std::shared_ptr<AgentComputer> agentComputer_;
};

TEST_F(LocalBackendEndToEndTest, SignsInDownloadsTheBillAndTheNextLaunchGetsTheTaskBack) {
    test::RecordedTrace trace;
    const std::filesystem::path databaseFile = home_.path() / "data" / "tovin.sqlite";
    Uuid id = Uuid::random();
    std::optional<TovinTask> last;
    int signIns = 0;
    bool askedEarly = false;
    {
        auto backend = LocalBackend::make(setup(std::make_shared<Database>(databaseFile)));
        TaskUpdates::Stream updates = backend->updates();
        id = backend->start("Download my last electricity bill", {}, std::nullopt);
        Deadline deadline(std::chrono::seconds(180));
        while (!last || last->id() != id || !hasEnded(last->state)) {
            std::optional<TovinTask> update = updates.next(deadline.token());
            ASSERT_TRUE(update.has_value());
            last = std::move(update);
            // Before the task asks, nothing is typed for it.
            if (last->id() == id && !last->help && !askedEarly) {
                askedEarly = true;
                EXPECT_EQ(backend->signIn(id, kBackendDemoEmail, kBackendDemoPassword),
                          TaskBackend::SignIn::failed);
            }
            if (last->id() == id && last->help && last->help->as<HelpRequest::Login>() != nullptr &&
                signIns == 0) {
                ++signIns;
                EXPECT_EQ(backend->signIn(id, kBackendDemoEmail, kBackendDemoPassword),
                          TaskBackend::SignIn::signedIn);
            }
        }
        backend->runner()->wait(id, deadline.token());
    }
    ASSERT_EQ(last->state, TaskState::done) << encodeJsonText(*last);
    EXPECT_EQ(signIns, 1);

    const std::filesystem::path bill = *files_->taskFolder(id) / "Voltia Energia 2026-09.pdf";
    ASSERT_TRUE(std::filesystem::exists(bill));
    EXPECT_EQ(files::readFile(bill).value_or("").rfind("%PDF", 0), 0u);
    bool listed = false;
    for (const TaskResult& result : last->results) {
        listed = listed || (result.location && result.location->isFile() &&
                            std::filesystem::path(result.location->filePath()) == bill);
    }
    EXPECT_TRUE(listed) << encodeJsonText(last->results);

    // The portal saw one accepted sign-in; neither value reached the trace.
    const nlohmann::json seen = demo_.state()["signIns"];
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    EXPECT_EQ(seen[0]["email"], kBackendDemoEmail);
    EXPECT_EQ(seen[0]["accepted"], true);
    for (const Json& event : trace.events()) {
        EXPECT_EQ(event.dump().find(kBackendDemoPassword), std::string::npos) << event.dump();
    }

    // The next launch, on the same database file.
    auto next = LocalBackend::make(setup(std::make_shared<Database>(databaseFile)));
    std::optional<TovinTask> recovered;
    for (TovinTask& task : next->recover()) {
        if (task.id() == id) {
            recovered = std::move(task);
        }
    }
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->state, TaskState::done);
    EXPECT_EQ(recovered->results, last->results);
    EXPECT_EQ(next->knownTasks(), std::vector<Uuid>{id});
}

// The page the agent's browser shows is the portal on 127.0.0.1: a sign-in the task asked for
// another site types nothing there.
TEST_F(LocalBackendEndToEndTest, ASignInNamesThePagesOriginWhateverTheModelWrote) {
    auto backend = LocalBackend::make(setup(Database::inMemory()));
    TaskUpdates::Stream updates = backend->updates();
    const Uuid id = backend->start("Fetch my bank statement", {}, std::nullopt);
    Deadline deadline(std::chrono::seconds(180));
    std::optional<TovinTask> last;
    while (!last || !last->help || last->help->as<HelpRequest::Login>() == nullptr) {
        std::optional<TovinTask> update = updates.next(deadline.token());
        ASSERT_TRUE(update.has_value());
        ASSERT_FALSE(hasEnded(update->state)) << encodeJsonText(*update);
        last = std::move(update);
    }
    // Where the password would go is the page's origin, read from the browser, and the card is
    // named by it, whatever the model called the site.
    const auto* login = last->help->as<HelpRequest::Login>();
    EXPECT_EQ(login->origin, "http://127.0.0.1:8765");
    EXPECT_EQ(login->title(), "Sign in to 127.0.0.1:8765");
    backend->stop(id);
    backend->runner()->wait(id, deadline.token());
    EXPECT_TRUE(demo_.state()["signIns"].empty()) << demo_.state().dump();
}

}  // namespace
}  // namespace tovin
