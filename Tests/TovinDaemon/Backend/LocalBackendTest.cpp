#include "TovinDaemon/Backend/LocalBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/Deadline.h"
#include "Support/FakeAgentComputer.h"
#include "Support/FakeConnectorHub.h"
#include "Support/FakePersonChrome.h"
#include "Support/RecordedTrace.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/ScriptedLoop.h"
#include "Support/ScriptedToolEngine.h"
#include "Support/TempDir.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Browsing/BrowsingComputer.h"
#include "TovinDaemon/Connectors/AppFrames.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin {
namespace {

// The agent's computer as the back end sees it: records sign-ins and closes, never throws
// unless told to.
class RecordingAgentComputerControl final : public AgentComputerControl {
  public:
    std::shared_ptr<LeasableComputer> computer() override { return fakeComputer; }
    std::shared_ptr<BrowserTab> browserTab(std::stop_token) override { return nullptr; }
    void signIn(const std::string& username, const std::string&, bool, const std::string& origin,
                std::stop_token) override {
        std::lock_guard lock(mutex);
        if (failSignIn) {
            throw std::runtime_error("no form");
        }
        if (pageMoved) {
            throw SecureLoginError::pageChanged();
        }
        signIns.push_back(username + "@" + origin);
    }
    std::optional<Bytes> screenshot() override { return Bytes{'S'}; }
    void close(bool) override { ++closes; }
    void showBrowser(std::stop_token) override { ++shown; }
    std::vector<std::string> attach(const std::vector<std::filesystem::path>&, const Uuid&,
                                    std::int64_t, std::stop_token) override {
        return {};
    }

    std::shared_ptr<test::FakeAgentComputer> fakeComputer =
        std::make_shared<test::FakeAgentComputer>();
    std::mutex mutex;
    std::vector<std::string> signIns;
    bool failSignIn = false;
    bool pageMoved = false;
    std::atomic<int> closes = 0;
    std::atomic<int> shown = 0;
};

std::shared_ptr<ToolCallingEngine> noOnline() {
    return nullptr;
}

// A base engine that also calls tools.
class BackendToolsEngine final : public InferenceEngine, public ToolCallingEngine {
  public:
    std::string generate(const std::vector<ChatTurn>&, bool, int, std::stop_token) override {
        return "";
    }
    AgentReply respond(const std::vector<AgentMessage>&, const std::vector<ToolSpec>&, bool, int,
                       std::stop_token) override {
        return AgentReply(std::nullopt, {}, 0, 0);
    }
};

}  // namespace

class LocalBackendTest : public ::testing::Test {
  protected:
    LocalBackend::Setup setup(std::shared_ptr<InferenceEngine> engine = nullptr) {
        LocalBackend::Setup made;
        made.engine = engine ? engine : std::make_shared<test::ScriptedInferenceEngine>();
        made.computerControl = control;
        made.files = files;
        made.blockedSites = {"start.example"};
        made.online = noOnline;
        made.apps = std::shared_ptr<ConnectorHub>(&hub.hub(), [](ConnectorHub*) {});
        made.chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
        made.closeChromeTab = [this](const Uuid&) { ++tabsClosed; };
        made.defaults = defaults;
        made.database = Database::inMemory();
        made.support = dir.path() / "Support";
        made.quick = [] { return nullptr; };
        made.makeLoop = loop.factory();
        made.installToolkit = false;
        return made;
    }

    test::TempDir dir;
    std::shared_ptr<PersonFiles> files = std::make_shared<PersonFiles>(
        PersonFiles::forTasks(dir.path() / "Tasks", dir.path() / "Downloads", OfficeConverter(),
                              dir.path() / "Workspaces"));
    std::shared_ptr<RecordingAgentComputerControl> control =
        std::make_shared<RecordingAgentComputerControl>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    test::FakeConnectorHub hub{{{.name = "control-apps", .builtIn = "apps"}}};
    test::ScriptedLoop loop;
    std::atomic<int> tabsClosed = 0;
};

TEST_F(LocalBackendTest, ConstructionFollowsTheEnginesAndSettingsGiven) {
    auto tools = std::make_shared<BackendToolsEngine>();
    struct Case {
        const char* name;
        bool checkCompletion;
        bool appOnline;
        bool baseCallsTools;
        bool checks;
        bool online;
    };
    const Case cases[] = {
        {"no check, no engine", false, false, false, false, false},
        {"check asked", true, false, false, true, false},
        {"app online", false, true, false, true, true},
        {"base calls tools", false, false, true, true, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LocalBackend::Setup made =
            setup(row.baseCallsTools ? std::static_pointer_cast<InferenceEngine>(tools) : nullptr);
        made.checkCompletion = row.checkCompletion;
        if (row.appOnline) {
            made.online = [tools] { return std::static_pointer_cast<ToolCallingEngine>(tools); };
        }
        auto backend = LocalBackend::make(std::move(made));
        EXPECT_EQ(backend->checksCompletion(), row.checks);
        EXPECT_EQ(backend->online() != nullptr, row.online);
        if (row.baseCallsTools) {
            EXPECT_EQ(backend->online().get(), static_cast<ToolCallingEngine*>(tools.get()));
        }
    }
}

TEST_F(LocalBackendTest, StoredNeverVisitListWinsEvenWhenEmpty) {
    auto backend = LocalBackend::make(setup());
    EXPECT_EQ(backend->blockedSites(), std::vector<std::string>{"start.example"});
    TovinSettings stored = TovinSettings::defaults();
    stored.blockedSites = {};
    TovinSettingsStore::save(stored, *defaults);
    EXPECT_TRUE(backend->blockedSites().empty());
}

TEST_F(LocalBackendTest, FolderNoteGoesToTheRunOnlyWithAFolder) {
    auto backend = LocalBackend::make(setup());
    std::filesystem::create_directories(dir.path() / "Reports");
    const Uuid with =
        backend->start("with folder", {}, Url::fromFilePath((dir.path() / "Reports").string()));
    const Uuid without = backend->start("no folder", {}, std::nullopt);
    loop.waitForRuns(2, {});
    std::vector<std::string> requests = loop.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests[0], "no folder");
    const std::string prefix = "with folder\nWork in the folder ";
    EXPECT_EQ(requests[1].rfind(prefix, 0), 0u) << requests[1];
    EXPECT_TRUE(requests[1].ends_with(": read from it and save results there."));
    EXPECT_EQ(LocalBackend::folderNote("~/Shared/Reports"),
              "Work in the folder ~/Shared/Reports: read from it and save results there.");
    loop.releaseAll();
    backend->runner()->wait(with);
    backend->runner()->wait(without);
}

TEST_F(LocalBackendTest, StopTakesAWaitingTaskOutOfTheLeaseQueueAndStopAllReleasesEveryTask) {
    auto backend = LocalBackend::make(setup());
    const Uuid holder = backend->start("holder", {}, std::nullopt);
    const Uuid waiter = backend->start("waiter", {}, std::nullopt);
    loop.waitForRuns(2, {});
    backend->lease()->acquire(holder, {}, {});
    std::promise<void> inQueue;
    std::thread queued([&] {
        try {
            backend->lease()->acquire(waiter, [&] { inQueue.set_value(); }, {});
        } catch (const Cancelled&) {
        }
    });
    // Stopped once it waits in the queue: the stop alone must take it out.
    inQueue.get_future().wait();
    backend->stop(waiter);
    queued.join();
    EXPECT_FALSE(backend->lease()->holds(waiter));
    EXPECT_TRUE(backend->lease()->holds(holder));

    backend->stopAll();
    EXPECT_FALSE(backend->lease()->holder().has_value());
}

TEST_F(LocalBackendTest, SignInTypesOnlyForATaskThatAskedAndHoldsTheBrowser) {
    using SignIn = TaskBackend::SignIn;
    struct Case {
        const char* name;
        bool asksLogin;
        bool holds;
        bool fails;
        bool moved;
        SignIn expected;
    };
    const Case cases[] = {
        {"login and browser", true, true, false, false, SignIn::signedIn},
        {"no login asked", false, true, false, false, SignIn::failed},
        {"browser not held", true, false, false, false, SignIn::failed},
        {"typing failed", true, true, true, false, SignIn::failed},
        {"the page moved on", true, true, false, true, SignIn::pageChanged},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::ScriptedLoop scripted;
        LocalBackend::Setup made = setup();
        made.makeLoop = scripted.factory();
        control->failSignIn = row.fails;
        control->pageMoved = row.moved;
        control->signIns.clear();
        auto backend = LocalBackend::make(std::move(made));
        const std::string request = row.name;
        const Uuid id = backend->start(request, {}, std::nullopt);
        std::atomic<bool> helped = false;
        std::future<void> asking;
        if (row.asksLogin) {
            asking =
                scripted.perform(request, [&](const TaskLoop::Hooks& hooks, std::stop_token stop) {
                    helped =
                        hooks.help(HelpRequest::login("Portal", "https://portal.example"), stop);
                });
            while (!backend->runner()->task(id)->help) {
                std::this_thread::yield();
            }
        } else {
            scripted.waitForRuns(1, {});
        }
        if (row.holds) {
            backend->lease()->acquire(id, {}, {});
        }
        EXPECT_EQ(backend->signIn(id, "ada", "secret-pw"), row.expected);
        // What the person typed for a sign-in the task asked for is masked from then on.
        EXPECT_EQ(TaskSecrets::redact("?pw=secret-pw", id),
                  row.asksLogin && row.holds ? "?pw=\u2022\u2022\u2022" : "?pw=secret-pw");
        std::lock_guard lock(control->mutex);
        EXPECT_EQ(control->signIns.size(), row.expected == SignIn::signedIn ? 1u : 0u);
        if (row.expected == SignIn::signedIn) {
            EXPECT_EQ(control->signIns[0], "ada@https://portal.example");
            asking.get();
            EXPECT_TRUE(helped);
        } else if (row.asksLogin) {
            EXPECT_TRUE(backend->runner()->task(id)->help.has_value()) << "still asking";
        }
        backend->stop(id);
        scripted.releaseAll();
        backend->runner()->wait(id);
        TaskSecrets::forgetRun();
    }
}

TEST_F(LocalBackendTest, ScreenOfATaskIsTheNewerFrameTheBrowsersOnEqualTimes) {
    const Date at5 = Date::fromUnix(1700000005);
    const Date at7 = Date::fromUnix(1700000007);
    struct Case {
        const char* name;
        std::optional<Date> browser;
        std::optional<Date> app;
        Bytes expected;
    };
    const std::vector<Case> cases{
        {"app newer", at5, at7, Bytes{'A'}},
        {"browser newer", at7, at5, Bytes{'B'}},
        {"equal times", at5, at5, Bytes{'B'}},
        {"neither", std::nullopt, std::nullopt, Bytes{'S'}},
    };
    hub.hub().connection(ConnectorConfig{.name = "control-apps", .builtIn = "apps"}, {});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Date stamp = row.browser.value_or(at5);
        LocalBackend::Setup made = setup();
        made.now = [&stamp] { return stamp; };
        auto backend = LocalBackend::make(std::move(made));
        const Uuid task = Uuid::random();
        if (row.browser) {
            backend->browsing()->keep(Bytes{'B'}, task);
        }
        if (row.app) {
            hub.apps().keepFrame(task, AppFrame{Bytes{'A'}, *row.app});
        }
        EXPECT_EQ(backend->screen(task), row.expected);
        EXPECT_FALSE(backend->takeOver(task).has_value());
    }
}

TEST_F(LocalBackendTest, AnEndedRunClosesTheBrowserOnlyWhenNoOtherTaskGoesOn) {
    auto backend = LocalBackend::make(setup());
    const Uuid first = backend->start("first", {}, std::nullopt);
    const Uuid second = backend->start("second", {}, std::nullopt);
    loop.waitForRuns(2, {});
    backend->lease()->acquire(first, {}, {});
    loop.release("first");
    backend->runner()->wait(first);
    EXPECT_EQ(control->closes, 0);
    EXPECT_FALSE(backend->lease()->holds(first));
    EXPECT_EQ(tabsClosed, 1);

    loop.release("second");
    backend->runner()->wait(second);
    EXPECT_EQ(control->closes, 1);
    EXPECT_EQ(tabsClosed, 2);
}

TEST_F(LocalBackendTest, TheEndHookKeepsTheBrowserForATaskStartedDuringItsWaits) {
    std::shared_ptr<LocalBackend> backend;
    std::optional<Uuid> late;
    LocalBackend::Setup made = setup();
    // The hook's own waits are where a new task can slip in: one starts while the first task's
    // Chrome tab is being closed.
    made.closeChromeTab = [&](const Uuid&) {
        if (!late) {
            late = backend->start("late", {}, std::nullopt);
            loop.waitForRuns(2, {});
        }
    };
    backend = LocalBackend::make(std::move(made));
    const Uuid first = backend->start("first", {}, std::nullopt);
    loop.waitForRuns(1, {});
    loop.release("first");
    backend->runner()->wait(first);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(control->closes, 0);

    loop.release("late");
    backend->runner()->wait(*late);
    EXPECT_EQ(control->closes, 1);
}

TEST_F(LocalBackendTest, FollowUpWithoutAFolderStillTellsTheRunTheTasksFolder) {
    auto backend = LocalBackend::make(setup());
    std::filesystem::create_directories(dir.path() / "Reports");
    const Url folder = Url::fromFilePath((dir.path() / "Reports").string());
    const Uuid id = backend->start("first words", {}, folder);
    loop.releaseAll();
    backend->runner()->wait(id);

    backend->followUp(id, "more words", {}, std::nullopt);
    backend->runner()->wait(id);
    const std::vector<std::string> requests = loop.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("more words"), std::string::npos) << requests[1];
    EXPECT_NE(requests[1].find("Work in the folder "), std::string::npos) << requests[1];
    EXPECT_EQ(backend->runner()->task(id)->folder, folder);
}

TEST_F(LocalBackendTest, ReplyEndsTheHelpRequestEvenWithNothingToSteer) {
    struct Case {
        const char* name;
        const char* answer;
        std::size_t followUps;
    };
    const Case cases[] = {{"words", "The blue one", 1}, {"blank", "  \n", 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto backend = LocalBackend::make(setup());
        const Uuid id = backend->start(row.name, {}, std::nullopt);
        std::future<void> asking =
            loop.perform(row.name, [](const TaskLoop::Hooks& hooks, std::stop_token stop) {
                EXPECT_TRUE(hooks.help(HelpRequest::choice("Which one?", {"red", "blue"}), stop));
            });
        while (!backend->runner()->task(id)->help) {
            std::this_thread::yield();
        }
        backend->reply(id, "Which one?", row.answer);
        asking.get();
        EXPECT_FALSE(backend->runner()->task(id)->help.has_value());
        EXPECT_EQ(backend->runner()->followUps(id).size(), row.followUps);
        loop.release(row.name);
        backend->runner()->wait(id);
    }
}

TEST_F(LocalBackendTest, AnAnswerSettlesOnlyTheApprovalItsCardShowed) {
    auto backend = LocalBackend::make(setup());
    const Uuid id = backend->start("two cards", {}, std::nullopt);
    Approval first;
    first.id = Uuid::random();
    first.kind = Approval::Kind::send;
    first.summary = "Send the first";
    Approval second = first;
    second.id = Uuid::random();
    second.summary = "Send the second";
    std::vector<ApprovalAnswer> answers;
    std::future<void> asking =
        loop.perform("two cards", [&](const TaskLoop::Hooks& hooks, std::stop_token stop) {
            answers.push_back(hooks.ask(first, stop));
            answers.push_back(hooks.ask(second, stop));
        });
    const auto waitsFor = [&](const Approval& approval) {
        const std::optional<TovinTask> record = backend->runner()->task(id);
        return record && record->help && record->help == HelpRequest::approval(approval);
    };
    while (!waitsFor(first)) {
        std::this_thread::yield();
    }
    backend->answer(id, first.id, ApprovalAnswer::approvedByClick());
    while (!waitsFor(second)) {
        std::this_thread::yield();
    }
    // A second yes on the first card (a double click, a late voice answer) reaches the back end
    // after the task moved on: the second card stays.
    backend->answer(id, first.id, ApprovalAnswer::approvedByClick());
    EXPECT_TRUE(waitsFor(second));
    EXPECT_EQ(backend->runner()->task(id)->state, TaskState::needsYou);
    backend->answer(id, second.id, ApprovalAnswer::declined());
    asking.get();
    EXPECT_EQ(answers, (std::vector<ApprovalAnswer>{ApprovalAnswer::approvedByClick(),
                                                    ApprovalAnswer::declined()}));
    loop.release("two cards");
    backend->runner()->wait(id);
}

TEST_F(LocalBackendTest, RemoveDeletesTheFilesOnlyOnceTheStoppingRunHasEnded) {
    test::RecordedTrace trace;
    auto backend = LocalBackend::make(setup());
    const Uuid id = backend->start("doomed", {}, std::nullopt);
    const std::filesystem::path trajectory = dir.path() / "Support" / "Trajectories" / id.string();
    std::promise<void> removed;
    std::shared_future<void> removedNow = removed.get_future().share();
    // A run that is being stopped still writes its last lines.
    std::future<void> writing =
        loop.perform("doomed", [&](const TaskLoop::Hooks&, std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            removedNow.wait();
            // The removal, were it not waiting for this run, has had its moment.
            for (int look = 0; look < 40 && trace.events("task.files.removed").empty(); ++look) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(trace.events("task.files.removed").empty());
            files::writeAtomically(trajectory / "log.jsonl", "{}\n");
        });
    loop.waitForRuns(1, {});
    backend->remove(id);
    removed.set_value();
    writing.get();
    backend->runner()->wait(id);
    Deadline deadline;
    while (trace.events("task.files.removed").empty()) {
        ASSERT_FALSE(deadline.token().stop_requested());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(std::filesystem::exists(trajectory));
    EXPECT_FALSE(backend->runner()->task(id).has_value());
}

TEST_F(LocalBackendTest, TheBrowsingDecidersModelDependsOnTheService) {
    auto cloud = std::make_shared<CloudEngine>("key", "main/model", nullptr);
    struct Case {
        const char* name;
        OnlineService service;
        bool browsingModel;
    };
    const Case cases[] = {{"router", OnlineService::openRouter, true},
                          {"direct service", OnlineService::openAI, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AssistantSettings settings = AssistantSettings::defaults();
        settings.service = row.service;
        settings.browsing = AssistantSettings::BrowsingDecider::other;
        settings.browsingModel = "browse/model";
        ASSERT_NE(settings.browsingID(), settings.activeModel());
        LocalBackend::Setup made = setup();
        made.assistant = [settings] { return settings; };
        made.online = [cloud] { return std::static_pointer_cast<ToolCallingEngine>(cloud); };
        auto backend = LocalBackend::make(std::move(made));
        auto decider = std::dynamic_pointer_cast<CloudEngine>(backend->decider());
        ASSERT_NE(decider, nullptr);
        EXPECT_EQ(decider->model(),
                  row.browsingModel ? settings.browsingID() : settings.activeModel());
    }
    // Without an online engine, only an engine on this computer decides.
    EXPECT_EQ(LocalBackend::make(setup())->decider(), nullptr);
}

TEST_F(LocalBackendTest, WarmUpTimesOnlyTheManagedEngine) {
    test::RecordedTrace trace;
    auto tools = std::make_shared<test::ScriptedToolEngine>();
    auto managed =
        std::make_shared<BuiltInAssistant>(LocalModel{}, AssistantSettings::Reasoning::off, 8192);
    LocalBackend::Setup other = setup();
    other.online = [tools] { return std::static_pointer_cast<ToolCallingEngine>(tools); };
    LocalBackend::make(std::move(other))->warmUp();
    LocalBackend::make(setup())->warmUp();
    LocalBackend::Setup own = setup();
    own.online = [managed] { return std::static_pointer_cast<ToolCallingEngine>(managed); };
    LocalBackend::make(std::move(own))->warmUp();
    const std::vector<Json> events = trace.events("warm_up");
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t at = 0; at < 2; ++at) {
        EXPECT_EQ(events[at].at("skipped"), "not the assistant Tovin runs") << events[at].dump();
    }
    EXPECT_TRUE(events[2].at("ms").is_number_integer()) << events[2].dump();
    EXPECT_FALSE(events[2].contains("skipped"));
}

}  // namespace tovin
