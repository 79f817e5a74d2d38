#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

const Date kRequestsLaunch(810'000'000);

// A store over a fake back end (or none), with a clock the test moves.
struct RequestsFixture {
    explicit RequestsFixture(bool withBackend = true, std::vector<TovinTask> tasks = {}) {
        PrototypeStore::Services services;
        if (withBackend) {
            services.backend = backend;
        }
        services.main = main;
        services.now = [this] { return now; };
        services.defaults = defaults;
        services.say = [this](const std::string& text) { said.push_back(text); };
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
    }

    // Every request sent so far has left, and every result has come back to the main thread.
    void settle() {
        main->runReady();
        store->settleRequests();
        main->runReady();
    }

    void useAssistant(const std::string& model, bool local = false) {
        TovinSettings settings = store->settings();
        settings.assistant.model = model;
        settings.assistant.provider =
            local ? AssistantSettings::Provider::local : AssistantSettings::Provider::online;
        store->setSettings(settings);
    }

    Date now = kRequestsLaunch;
    std::shared_ptr<FakeTaskBackend> backend =
        std::make_shared<FakeTaskBackend>(kRequestsLaunch.adding(1));
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::vector<std::string> said;
    std::unique_ptr<PrototypeStore> store;
};

TovinTask requestsTask(TaskState state, std::optional<Url> folder = std::nullopt) {
    TovinTask task(Uuid::random(), "Sort the receipts", "Receipts", state, "Working", {},
                   std::nullopt, {}, kRequestsLaunch.adding(-10), std::nullopt);
    task.folder = std::move(folder);
    return task;
}

Project requestsProject(const std::string& folder, std::vector<Uuid> tasks = {}) {
    return Project{Uuid::random(), "Household", Url::fromFilePath(folder), std::move(tasks),
                   kRequestsLaunch};
}

TEST(StoreRequestsTest, StartSendsTheProjectsFolderAndListsNothingUntilPublished) {
    RequestsFixture fixture;
    const Project household = requestsProject("/home/p/Household");
    fixture.store->setProjects(ProjectList{{household}});

    fixture.store->start("Pay the bills", {}, Url::fromFilePath("/home/p/Elsewhere"), household.id);
    // The specialist assignment is there at once; nothing is listed.
    ASSERT_EQ(fixture.store->specialists().assignments.size(), 0u);  // the default: no entry
    EXPECT_TRUE(fixture.store->tasks().empty());
    fixture.store->settleRequests();
    const auto starts = fixture.backend->calls("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].folder, household.folder);
    EXPECT_EQ(starts[0].texts, std::vector<std::string>{"Pay the bills"});
    const Uuid id = *starts[0].task;
    // The project holds it from the start (and has stored it); the assistant record comes once
    // the id is back on the main thread.
    EXPECT_EQ(fixture.store->project(id)->id, household.id);
    EXPECT_FALSE(fixture.store->taskAssistants().assistant(id));
    fixture.main->runReady();
    EXPECT_TRUE(fixture.store->taskAssistants().assistant(id));
    EXPECT_EQ(fixture.store->project(id)->id, household.id);
    EXPECT_TRUE(fixture.store->tasks().empty());

    // The published task is listed after the gathering and selected: it is new. It comes back on
    // the update stream's own thread, which starts the gathering when it gets there.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         fixture.main->delayedCount() == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fixture.main->advance(PrototypeStore::gatherFor);
    ASSERT_EQ(fixture.store->tasks().size(), 1u);
    EXPECT_EQ(fixture.store->selectedTaskID(), id);
}

TEST(StoreRequestsTest, StartPicksTheFolderByProjectAndSpecialist) {
    RequestsFixture fixture;
    const Project household = requestsProject("/home/p/Household");
    fixture.store->setProjects(ProjectList{{household}});
    Specialist tied = Specialist::tovin();
    tied.id = Uuid::random();
    tied.name = "Bookkeeper";
    tied.projectID = household.id;
    SpecialistList specialists;
    specialists.add(tied);
    fixture.store->setSpecialists(specialists);
    const Url given = Url::fromFilePath("/home/p/Given");

    fixture.store->start("With the specialist's project", {}, std::nullopt, std::nullopt, tied.id);
    fixture.store->start("With a project gone", {}, given, Uuid::random());
    fixture.settle();
    const auto starts = fixture.backend->calls("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].folder, household.folder);
    EXPECT_EQ(fixture.store->specialists().assignments.at(*starts[0].task), tied.id);
    EXPECT_EQ(starts[1].folder, given);
}

TEST(StoreRequestsTest, ReplyFollowsUpUnlessTheAssistantChanged) {
    const Project household = requestsProject("/home/p/Household");
    TovinTask done = requestsTask(TaskState::done, household.folder);
    RequestsFixture fixture(true, {done});
    fixture.store->setProjects(ProjectList{{requestsProject("/home/p/Household", {done.id()})}});
    const Uuid projectID = fixture.store->projects().projects[0].id;

    // No record yet: the follow-up records the assistant in use, and sends no folder since the
    // task already works in its project's folder.
    fixture.store->reply(done.id(), "  And the gas bill  ");
    fixture.store->settleRequests();
    auto followUps = fixture.backend->calls("followUp");
    ASSERT_EQ(followUps.size(), 1u);
    EXPECT_EQ(followUps[0].texts, std::vector<std::string>{"And the gas bill"});
    EXPECT_EQ(followUps[0].folder, std::nullopt);
    EXPECT_FALSE(fixture.store->assistantChanged(done.id()));

    fixture.useAssistant("openai/gpt-6");
    EXPECT_TRUE(fixture.store->assistantChanged(done.id()));
    fixture.store->reply(done.id(), "And the water bill");
    fixture.settle();
    EXPECT_EQ(fixture.backend->calls("followUp").size(), 1u);
    const auto starts = fixture.backend->calls("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].texts, std::vector<std::string>{"And the water bill"});
    EXPECT_EQ(starts[0].folder, household.folder);
    EXPECT_EQ(fixture.store->project(*starts[0].task)->id, projectID);
    // With a back end neither changes the copy.
    EXPECT_EQ(*fixture.store->task(done.id()), done);
}

// Scripted replies answer a task by its request, never a follow-up: on a finished task's page,
// words a script answers start a task of their own, and other words still follow up.
TEST(StoreRequestsTest, AReplyThatAScriptAnswersStartsANewTask) {
    TovinTask done = requestsTask(TaskState::done);
    RequestsFixture fixture(true, {done});
    fixture.store->setScriptAnswers(
        [](std::string_view request) { return request.find("Arca 2 chair") != request.npos; });

    fixture.store->reply(done.id(), "  Check the price of the Arca 2 chair on ChairHub\n");
    fixture.store->reply(done.id(), "Thanks, and the footrest?");
    fixture.settle();
    const auto starts = fixture.backend->calls("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].texts,
              std::vector<std::string>{"Check the price of the Arca 2 chair on ChairHub"});
    const auto followUps = fixture.backend->calls("followUp");
    ASSERT_EQ(followUps.size(), 1u);
    EXPECT_EQ(followUps[0].texts, std::vector<std::string>{"Thanks, and the footrest?"});
    EXPECT_EQ(*fixture.store->task(done.id()), done);
}

TEST(StoreRequestsTest, WarmUpAtMostOnceAMinuteAndNeverWhileATaskRuns) {
    RequestsFixture fixture;
    fixture.useAssistant("qwen", true);
    fixture.store->startedWriting();
    fixture.now = kRequestsLaunch.adding(60);
    fixture.store->startedWriting();
    fixture.store->settleRequests();
    EXPECT_EQ(fixture.backend->calls("warmUp").size(), 1u);
    fixture.now = kRequestsLaunch.adding(61);
    fixture.store->startedWriting();
    fixture.store->settleRequests();
    EXPECT_EQ(fixture.backend->calls("warmUp").size(), 2u);

    // A running task: nothing sent and the quiet time does not move.
    RequestsFixture busy(true, {requestsTask(TaskState::running)});
    busy.useAssistant("qwen", true);
    busy.store->startedWriting();
    busy.store->settleRequests();
    EXPECT_TRUE(busy.backend->calls("warmUp").empty());
    EXPECT_FALSE(busy.store->lastWarmUp());

    // An online assistant: nothing sent, but the quiet time starts.
    RequestsFixture online;
    online.store->startedWriting();
    online.store->settleRequests();
    EXPECT_TRUE(online.backend->calls("warmUp").empty());
    EXPECT_EQ(online.store->lastWarmUp(), kRequestsLaunch);
}

TEST(StoreRequestsTest, RenamePinAndArchiveStayOnTheAppSide) {
    TovinTask task = requestsTask(TaskState::done);
    RequestsFixture fixture(true, {task});
    fixture.store->rename(task.id(), "   ");
    EXPECT_EQ(fixture.store->marks(), TaskMarks{});
    fixture.store->rename(task.id(), "  " + std::string(200, 'x'));
    EXPECT_EQ(fixture.store->task(task.id())->title, std::string(120, 'x'));
    // A later snapshot keeps the person's title.
    task.status = "Done.";
    fixture.store->receive(task);
    fixture.main->advance(PrototypeStore::gatherFor);
    EXPECT_EQ(fixture.store->task(task.id())->title, std::string(120, 'x'));

    fixture.store->setSelection(SidebarItem::task(task.id()));
    fixture.store->setPinned(task.id(), true);
    EXPECT_TRUE(fixture.store->isPinned(task.id()));
    fixture.store->setArchived(task.id(), true);
    EXPECT_TRUE(fixture.store->isArchived(task.id()));
    EXPECT_FALSE(fixture.store->isPinned(task.id()));
    EXPECT_EQ(fixture.store->selection(), std::nullopt);
    fixture.store->settleRequests();
    EXPECT_TRUE(fixture.backend->calls().empty());
}

TEST(TaskAssistantsTest, AStoredMapWithAnyValueNotTextStartsEmpty) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    const Uuid a = Uuid::random();
    defaults->set("tovin.taskAssistants", {{a.string(), "claude"}, {"other", 3}});
    EXPECT_FALSE(TaskAssistants(defaults).assistant(a));

    TaskAssistants assistants(defaults);
    assistants.record("claude", a);
    EXPECT_EQ(TaskAssistants(defaults).assistant(a), "claude");
}

TEST(TaskAssistantsTest, RecordingWritesEveryStoredEntryBackAsItWasRead) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    std::string lower = b.string();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const nlohmann::json stored = {{a.string(), "claude"}, {lower, "gpt"}, {"not an id", "gemini"}};
    defaults->set("tovin.taskAssistants", stored);

    TaskAssistants assistants(defaults);
    EXPECT_EQ(assistants.assistant(a), "claude");
    // A key the app did not write as an id is kept, but is no task's.
    EXPECT_FALSE(assistants.assistant(b));
    const Uuid c = Uuid::random();
    assistants.record("gpt", c);
    assistants.record("gpt", a);

    nlohmann::json expected = stored;
    expected[a.string()] = "gpt";
    expected[c.string()] = "gpt";
    EXPECT_EQ(defaults->get("tovin.taskAssistants"), expected);
    const TaskAssistants read(defaults);
    EXPECT_EQ(read.assistant(a), "gpt");
    EXPECT_EQ(read.assistant(c), "gpt");
}

}  // namespace
}  // namespace tovin
