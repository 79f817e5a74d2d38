#include "TovinApp/App/StartUp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Support/FakePersonChrome.h"
#include "Support/FakeSecretStore.h"
#include "Support/Fixtures.h"
#include "Support/ManualExecutor.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "TovinApp/App/StartUpBackend.h"
#include "TovinApp/Assistant/AssistantPickerModel.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Connectors/ConnectorConfigFile.h"
#include "TovinCore/Localization/AppLanguage.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Routines/RoutineStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinMemory/Store/DatabaseVectorStore.h"
#include "TovinPlatform/Defaults/FileUserDefaults.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class StartUpTest : public ::testing::Test {
  protected:
    // A home an earlier version left (Fixtures/<version>) in the place the app reads it from, its
    // database opened as the app opens it. Gives each task's body as it is stored, by id.
    std::map<std::string, Json> useStoredHome(const fs::path& fixtures) {
        StoreNotices::reset();
        const fs::path support = AppPaths::current().applicationSupport();
        const fs::path config = AppPaths::current().config();
        fs::create_directories(config);
        database.reset();
        fs::remove(support / "tovin.sqlite");
        for (const auto& [file, folder] :
             {std::pair{"tovin.sqlite", support}, std::pair{"Connectors.json", support},
              std::pair{"defaults.json", config}}) {
            fs::copy_file(fixtures / file, folder / file);
        }
        if (fs::exists(fixtures / "Tasks")) {
            fs::copy(fixtures / "Tasks", support / "Tasks", fs::copy_options::recursive);
        }
        std::map<std::string, Json> bodies;
        for (const auto& row :
             Database(support / "tovin.sqlite").query("SELECT id, body FROM tasks", {})) {
            const Bytes body = *row.at(1).blob();
            bodies[*row.at(0).text()] = parseJson(
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        }
        database = Database::openKeepingDamaged(support / "tovin.sqlite");
        fileDefaults = std::make_shared<FileUserDefaults>(config / "defaults.json");
        return bodies;
    }

    // The launch switches go into the argument domain, as the command line puts them.
    TovinApp::Launch launch(nlohmann::json arguments = nlohmann::json::object()) {
        defaults = std::make_shared<MemoryUserDefaults>(arguments);
        for (const auto& [key, value] : stored.items()) {
            defaults->set(key, value);
        }
        TovinApp::StoreInputs inputs;
        inputs.defaults = fileDefaults ? fileDefaults : defaults;
        inputs.services.recordUsage = [this](const std::string& name,
                                             const UsageCounts::Properties& props) {
            recordedUsage.emplace_back(name, props);
        };
        inputs.keychain = &keychain;
        inputs.main = main;
        inputs.database = database;
        inputs.engine.keys = &keys;
        TovinApp::MemoryInputs memory;
        memory.embedder = []() -> std::shared_ptr<Embedder> {
            throw std::runtime_error("no embedder here");
        };
        inputs.memory = memory;
        if (!realEngine) {
            inputs.makeEngine = [this](const TovinApp::EngineInputs&) { return engine; };
        }
        inputs.makeBackend = std::make_shared<TovinApp::BackendFactory>();
        inputs.makeBackend->make = [this](LocalBackend::Setup made) {
            made.chrome = std::make_shared<test::FakePersonChrome>(nullptr, false);
            made.quick = [] { return nullptr; };
            made.installToolkit = false;
            rules = made.rules;
            blockedSites = made.blockedSites;
            checkCompletion = made.checkCompletion;
            decisions = made.decisions != nullptr;
            madeEngine = made.engine;
            return LocalBackend::make(std::move(made));
        };
        return TovinApp::makeStore(std::move(inputs));
    }

    // Runs the main thread until the journal's tasks are back.
    void finishStartUp(PrototypeStore& store) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (store.restoring() && std::chrono::steady_clock::now() < until) {
            main->runReady();
            std::this_thread::yield();
        }
        main->runReady();
        ASSERT_FALSE(store.restoring());
    }

    void storeSettings(const TovinSettings& settings) {
        MemoryUserDefaults scratch;
        TovinSettingsStore::save(settings, scratch);
        stored[std::string(TovinSettingsStore::key)] =
            *scratch.get(std::string(TovinSettingsStore::key));
    }

    TovinSettings storedSettings() const { return *TovinSettingsStore::load(*defaults); }

    test::TempDir home;
    AppPaths::Override paths{AppPaths::underHome(home.path())};
    std::shared_ptr<Database> database =
        std::make_shared<Database>(AppPaths::current().applicationSupport() / "tovin.sqlite");
    Keychain keychain{std::make_shared<test::FakeSecretStore>()};
    OnlineAssistantKey keys{keychain};
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<InferenceEngine> engine = std::make_shared<test::ScriptedInferenceEngine>();
    bool realEngine = false;
    nlohmann::json stored = nlohmann::json::object();
    std::shared_ptr<MemoryUserDefaults> defaults;
    // The person's defaults file, in place of `defaults`, when a test gives one.
    std::shared_ptr<UserDefaults> fileDefaults;
    std::vector<std::pair<std::string, UsageCounts::Properties>> recordedUsage;

    std::vector<std::string> rules;
    std::vector<std::string> blockedSites;
    bool checkCompletion = true;
    bool decisions = false;
    std::shared_ptr<InferenceEngine> madeEngine;
};

TEST_F(StartUpTest, PrototypeOrNoEngineGivesTheSampleStore) {
    {
        const auto made = launch({{"prototype", true}});
        EXPECT_FALSE(made.store->hasBackend());
        EXPECT_FALSE(made.store->tasks().empty());
        // Its runs are scripted: no set-up banner (no problem to show), no welcome window.
        EXPECT_TRUE(made.store->scripted());
        EXPECT_EQ(AssistantPickerModel::setupProblem(*made.store), std::nullopt);
    }
    engine = nullptr;
    const auto made = launch();
    EXPECT_FALSE(made.backend);
    EXPECT_FALSE(made.store->hasBackend());
}

TEST_F(StartUpTest, TheBuiltStoreRunsTheBackEndAndSavesAsThePersonWorks) {
    TovinSettings settings = TovinSettings::defaults();
    settings.blockedSites = {"bad.example"};
    storeSettings(settings);
    const auto made = launch();
    ASSERT_TRUE(made.backend);
    EXPECT_TRUE(made.store->hasBackend());
    EXPECT_EQ(madeEngine, engine);
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(blockedSites, std::vector<std::string>{"bad.example"});
    EXPECT_TRUE(checkCompletion);
    EXPECT_TRUE(made.store->savesSettings());
    EXPECT_TRUE(made.store->savesProjects());
    EXPECT_TRUE(made.store->restoring());
    finishStartUp(*made.store);
    EXPECT_TRUE(made.store->savesRoutines());
}

TEST_F(StartUpTest, QuittingSavesTheSettingsAndStopsTheServersTheAppStarted) {
    const auto made = launch();
    finishStartUp(*made.store);
    TovinSettings changed = made.store->settings();
    changed.blockedSites = {"later.example"};
    made.store->setSettings(changed);
    // A model server the app started, as the local starter keeps it.
    ChildProcess::Options options;
    options.executable = "/bin/sleep";
    options.arguments = {"30"};
    auto server = std::make_shared<ChildProcess>(std::move(options));
    const pid_t pid = server->pid();
    LocalAppStarter::track(std::move(server));

    TovinApp::quit(*made.store);
    EXPECT_EQ(TovinSettingsStore::load(*defaults).value().blockedSites,
              std::vector<std::string>{"later.example"});
    // Released at quit, the server is reaped once it ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::kill(pid, 0) == 0) {
        ADD_FAILURE() << "the server still runs";
        ::kill(pid, SIGKILL);
    }
}

TEST_F(StartUpTest, TheDemoAllowsOnlyTheLocalSitesAndKeepsEverythingStoredAsItWas) {
    TovinSettings settings = TovinSettings::defaults();
    settings.allowedSites = {"mine.example"};
    settings.blockedSites = {"bad.example"};
    settings.sharedFolders = {Url::fromFilePath((home.path() / "Notes").string())};
    storeSettings(settings);
    const std::string settingsBefore = stored[std::string(TovinSettingsStore::key)].dump();

    const auto made = launch({{"demo", true}});
    PrototypeStore& store = *made.store;
    finishStartUp(store);
    EXPECT_EQ(store.settings().allowedSites, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(blockedSites, std::vector<std::string>{"bad.example"});
    EXPECT_EQ(rules,
              (std::vector<std::string>{
                  "Known sites: Voltia Energia portal http://127.0.0.1:8765/portal/login.html; "
                  "shop A http://127.0.0.1:8765/shops/a.html; shop B "
                  "http://127.0.0.1:8765/shops/b.html; shop C http://127.0.0.1:8765/shops/c.html; "
                  "Rimborsi expense claims http://127.0.0.1:8765/form/index.html; Postina webmail "
                  "http://127.0.0.1:8765/mail/inbox.html; ChairHub "
                  "http://127.0.0.1:8765/monitor/index.html",
                  "Shared folders are under ~/Shared. Accounting means ~/Shared/Accounting. Notes "
                  "are Markdown files in ~/Shared/Accounting."}));
    // The shared folder shows as a project for this run only.
    ASSERT_EQ(store.projects().projects.size(), 1u);

    TovinSettings changed = store.settings();
    changed.spokenReplies = !changed.spokenReplies;
    store.setSettings(changed);
    store.createProject("Trips");
    store.addRoutine("Check the bills", Schedule::daily, Date::now());
    store.saveSettingsNow();
    main->advance(std::chrono::seconds(2));

    EXPECT_EQ(defaults->get(std::string(TovinSettingsStore::key))->dump(), settingsBefore);
    EXPECT_TRUE(ProjectList::load(database).projects.empty());
    EXPECT_TRUE(RoutineStore(database).load().empty());
}

TEST_F(StartUpTest, SharedFoldersBecomeProjectsOnce) {
    const Url existing = Url::fromFilePath((home.path() / "Bills").string() + "/");
    ProjectList projects;
    projects.projects.push_back(Project{Uuid::random(), "Bills", existing, {}, Date::now()});
    projects.save(database);
    TovinSettings settings = TovinSettings::defaults();
    settings.sharedFolders = {Url::fromFilePath((home.path() / "./Bills").string()),
                              Url::fromFilePath((home.path() / "Trips").string())};
    storeSettings(settings);

    const auto made = launch();
    const auto& list = made.store->projects().projects;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "Trips");
    EXPECT_EQ(ProjectList::load(database), made.store->projects());
    EXPECT_TRUE(storedSettings().sharedFolders.empty());
    EXPECT_TRUE(made.store->settings().sharedFolders.empty());
}

TEST_F(StartUpTest, SharedFoldersStayWhenTheProjectsCannotBeWritten) {
    // A full disk, as SQLite reports it: every document write fails.
    database->execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'full'); END");
    database->execute(
        "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON documents BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
    TovinSettings settings = TovinSettings::defaults();
    const Url folder = Url::fromFilePath((home.path() / "Trips").string());
    settings.sharedFolders = {folder};
    storeSettings(settings);

    const auto made = launch();
    EXPECT_EQ(storedSettings().sharedFolders, std::vector<Url>{folder});
    EXPECT_EQ(made.store->settings().sharedFolders, std::vector<Url>{folder});
}

TEST_F(StartUpTest, AVanishedLocalModelIsReplacedAndSavedBeforeAnyWindow) {
    TovinSettings settings = TovinSettings::defaults();
    settings.assistant.local = LocalAssistant::make(LocalAssistant::App::tovin, std::nullopt,
                                                    std::string("gone-model-7b"));
    settings.assistant.local.contexts = {{"gone-model-7b", 16384}};
    storeSettings(settings);

    const auto made = launch();
    const TovinSettings saved = storedSettings();
    const std::string& name = saved.assistant.local.name;
    EXPECT_NE(name, "gone-model-7b");
    EXPECT_TRUE(LocalModels::named(name).has_value());
    EXPECT_EQ(saved.assistant.local.contexts, (std::map<std::string, std::int64_t>{{name, 16384}}));
    EXPECT_EQ(made.store->settings().assistant.local.name, name);
}

TEST_F(StartUpTest, ATaskJournaledByAnEarlierBackEndIsRestored) {
    const TovinTask earlier(Uuid::random(), "Pay the gas bill", "Pay the gas bill", TaskState::done,
                            "Paid", {}, std::nullopt, {}, Date::now(), std::nullopt);
    TaskJournal(database).save({earlier}, 1);

    const auto made = launch();
    finishStartUp(*made.store);
    ASSERT_EQ(made.store->tasks().size(), 1u);
    EXPECT_EQ(made.store->tasks()[0].id(), earlier.id());
    EXPECT_EQ(made.store->tasks()[0].request, "Pay the gas bill");
}

// A task started in a project and with a specialist is in both after the app starts again: the
// links are stored as the task starts, and read back at the launch.
TEST_F(StartUpTest, ATasksProjectAndSpecialistOutlastARestart) {
    Uuid task;
    Uuid project;
    Specialist writer = Specialist::tovin();
    writer.id = Uuid::random();
    writer.name = "Quill";
    writer.tint = Specialist::Tint::purple;
    {
        const auto made = launch();
        PrototypeStore& store = *made.store;
        finishStartUp(store);
        project = store.createProject("Trips", Url::fromFilePath((home / "Trips").string())).id;
        store.addSpecialist(writer);
        store.start("Book the train to Bologna", {}, std::nullopt, project, writer.id);
        // The published task is listed after the store's short gathering of updates.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (store.tasks().empty() && std::chrono::steady_clock::now() < until) {
            main->advance(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(store.tasks().size(), 1u);
        task = store.tasks()[0].id();
        ASSERT_EQ(store.project(task)->id, project);
        TovinApp::quit(store);
    }
    database =
        std::make_shared<Database>(AppPaths::current().applicationSupport() / "tovin.sqlite");

    const auto again = launch();
    finishStartUp(*again.store);
    ASSERT_TRUE(again.store->task(task));
    const std::optional<Project> holder = again.store->project(task);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->id, project);
    EXPECT_EQ(again.store->specialist(task).id, writer.id);
}

// What the version before the Linux names wrote (Fixtures/PreviousVersion, made by the program
// kept beside them) comes back whole: every task with its usage, the settings with the memory's
// place, the usage counts' switch and id, the window's switches, projects, specialists, marks and
// the connectors. A finished task written back is the very record that was stored.
TEST_F(StartUpTest, WhatThePreviousVersionStoredComesBackWhole) {
    const std::map<std::string, Json> stored =
        useStoredHome(test::fixturePath("TovinApp/App/Fixtures/PreviousVersion"));
    const Json& storedDone = stored.at("AAAAAAAA-0000-4000-8000-000000000001");
    const fs::path support = AppPaths::current().applicationSupport();

    const auto made = launch();
    finishStartUp(*made.store);
    EXPECT_TRUE(StoreNotices::current().empty());

    ASSERT_EQ(made.store->tasks().size(), 3u);
    const auto task = [&](const char* id) { return made.store->task(*Uuid::parse(id)); };
    const std::optional<TovinTask> done = task("AAAAAAAA-0000-4000-8000-000000000001");
    ASSERT_TRUE(done && done->usage && done->usage->last);
    EXPECT_EQ(encodeJson(*done), storedDone);
    EXPECT_FALSE(done->usage->onThisComputer);
    EXPECT_EQ(done->usage->replies, 2);
    EXPECT_EQ(done->usage->read, 2700);
    EXPECT_EQ(done->usage->last->read, 1500);
    EXPECT_EQ(done->usage->cost, 0.005);
    EXPECT_EQ(done->steps.size(), 3u);
    EXPECT_EQ(done->results.at(0).title, "totals.xlsx");

    const std::optional<TovinTask> interrupted = task("BBBBBBBB-0000-4000-8000-000000000002");
    ASSERT_TRUE(interrupted && interrupted->usage && interrupted->usage->last);
    EXPECT_TRUE(interrupted->usage->onThisComputer);
    EXPECT_TRUE(interrupted->usage->last->onThisComputer);
    EXPECT_EQ(interrupted->usage->last->loadSeconds, 2.0);
    EXPECT_EQ(interrupted->state, TaskState::stopped);
    EXPECT_FALSE(interrupted->help);
    ASSERT_TRUE(task("CCCCCCCC-0000-4000-8000-000000000003"));

    const TovinSettings& settings = made.store->settings();
    EXPECT_EQ(settings.assistant.mode(), AssistantMode::onThisComputer);
    EXPECT_EQ(settings.assistant.local.name, "qwen3.5-4b");
    EXPECT_EQ(settings.assistant.local.contexts.at("qwen3.5-4b"), 16384);
    EXPECT_EQ(settings.assistant.instructions, "Answer in Italian.");
    EXPECT_EQ(settings.assistant.reasoning, AssistantSettings::Reasoning::low);
    EXPECT_EQ(settings.memory.place, MemorySettings::Place::thisComputer);
    EXPECT_EQ(settings.allowedSites, std::vector<std::string>{"example.com"});
    EXPECT_EQ(settings.blockedSites, std::vector<std::string>{"ads.example"});
    EXPECT_TRUE(settings.spokenReplies);
    EXPECT_TRUE(UsageCounts::isOn(*fileDefaults));
    EXPECT_EQ(UsageCounts::installID(*fileDefaults), "81a1690d-f1e4-4ea5-aaab-d2dde4a6be6a");
    ASSERT_FALSE(recordedUsage.empty());
    EXPECT_EQ(recordedUsage.front().second.at("thinks"), UsageCounts::Value::word("onThisMac"));
    EXPECT_EQ(fileDefaults->real("tovin.textSize"), 1.2);
    EXPECT_EQ(fileDefaults->string("appearance"), "dark");
    EXPECT_EQ(fileDefaults->string("tovin.computerTab"), "files");
    EXPECT_EQ(AppLanguage::current(*fileDefaults).rawValue(), "it");

    // The shared folder became a project beside the stored one.
    std::vector<std::string> projects;
    for (const Project& project : made.store->projects().projects) {
        projects.push_back(project.name);
    }
    EXPECT_EQ(projects, (std::vector<std::string>{"Accounting", "Receipts"}));
    EXPECT_EQ(made.store->specialist(*Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003")).name,
              "Writer");
    EXPECT_TRUE(made.store->isPinned(done->id()));

    std::vector<std::string> connectors;
    for (const ConnectorConfig& config : ConnectorConfigFile::load(support / "Connectors.json")) {
        connectors.push_back(config.name + (config.builtIn ? ":" + *config.builtIn : ""));
    }
    EXPECT_EQ(connectors, (std::vector<std::string>{"mac-apps:apps", "calendar:calendar", "linear",
                                                    "github", "notes"}));
}

// What this version writes (Fixtures/Version-7bae9f7, made by the program kept beside them) comes
// back whole: a task in every state, the ended ones the very records that were stored and the
// ones the app quit under stopped with their steps; a project and a specialist with their tasks,
// the memories, the settings, the connectors and a task's own folder with its file.
TEST_F(StartUpTest, WhatThisVersionStoresComesBackWholeInTheNext) {
    const fs::path fixtures = test::fixturePath("TovinApp/App/Fixtures/Version-7bae9f7");
    const std::map<std::string, Json> stored = useStoredHome(fixtures);
    const fs::path support = AppPaths::current().applicationSupport();
    const auto fileText = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    const auto made = launch();
    finishStartUp(*made.store);
    EXPECT_TRUE(StoreNotices::current().empty());

    ASSERT_EQ(made.store->tasks().size(), 6u);
    const auto task = [&](const std::string& id) { return made.store->task(*Uuid::parse(id)); };
    const struct {
        const char* id;
        TaskState state;  // as the app lists it: one the app quit under has stopped
        std::size_t steps;
        bool asStored;  // ended before the app quit: read back as the very record stored
    } expected[] = {
        {"AAAAAAAA-0000-4000-8000-000000000001", TaskState::done, 3, true},
        {"BBBBBBBB-0000-4000-8000-000000000002", TaskState::stopped, 1, false},
        {"CCCCCCCC-0000-4000-8000-000000000003", TaskState::stopped, 0, false},
        {"FFFFFFFF-0000-4000-8000-000000000006", TaskState::failed, 0, true},
        {"12121212-0000-4000-8000-000000000007", TaskState::stopped, 1, false},
        {"13131313-0000-4000-8000-000000000008", TaskState::stopped, 0, false},
    };
    for (const auto& one : expected) {
        SCOPED_TRACE(one.id);
        const std::optional<TovinTask> read = task(one.id);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->state, one.state);
        EXPECT_EQ(read->steps.size(), one.steps);
        EXPECT_EQ(read->request, stored.at(one.id).at("request").get<std::string>());
        if (one.asStored) {
            EXPECT_EQ(encodeJson(*read), stored.at(one.id));
        }
    }
    // The person's name for a task is their mark's, over the stored record.
    Json renamed = stored.at("CCCCCCCC-0000-4000-8000-000000000003");
    renamed["title"] = "Monitors";
    EXPECT_EQ(encodeJson(*task("CCCCCCCC-0000-4000-8000-000000000003")), renamed);
    const std::optional<TovinTask> done = task("AAAAAAAA-0000-4000-8000-000000000001");
    ASSERT_TRUE(done && done->usage && done->usage->last);
    EXPECT_EQ(done->usage->read, 2700);
    EXPECT_EQ(done->usage->cost, 0.005);
    EXPECT_EQ(task("FFFFFFFF-0000-4000-8000-000000000006")->status, "The site didn't answer");
    const std::optional<TovinTask> signIn = task("BBBBBBBB-0000-4000-8000-000000000002");
    EXPECT_TRUE(signIn->usage && signIn->usage->onThisComputer);
    EXPECT_FALSE(signIn->help);

    // The task's folder and its result are where the record says, as they were.
    ASSERT_EQ(done->results.size(), 1u);
    EXPECT_EQ(done->results[0].title, "totals.csv");
    const fs::path sheet = support / "Tasks" / "AAAAAAAA" / "Task" / "totals.csv";
    EXPECT_EQ(fileText(sheet), fileText(fixtures / "Tasks" / "AAAAAAAA" / "Task" / "totals.csv"));

    std::vector<std::string> projects;
    for (const Project& project : made.store->projects().projects) {
        projects.push_back(project.name);
    }
    EXPECT_EQ(projects, (std::vector<std::string>{"Accounting", "Receipts"}));
    for (const char* inAccounting :
         {"AAAAAAAA-0000-4000-8000-000000000001", "13131313-0000-4000-8000-000000000008"}) {
        const std::optional<Project> holder = made.store->project(*Uuid::parse(inAccounting));
        ASSERT_TRUE(holder) << inAccounting;
        EXPECT_EQ(holder->name, "Accounting");
    }
    for (const char* byWriter :
         {"CCCCCCCC-0000-4000-8000-000000000003", "FFFFFFFF-0000-4000-8000-000000000006"}) {
        const Specialist specialist = made.store->specialist(*Uuid::parse(byWriter));
        EXPECT_EQ(specialist.name, "Writer") << byWriter;
        EXPECT_EQ(specialist.instructions, "Keep it short.");
        EXPECT_EQ(specialist.skills, std::vector<std::string>{"docx"});
        EXPECT_FALSE(specialist.permissions.commands);
    }
    EXPECT_TRUE(made.store->isPinned(done->id()));

    // The fact and the finished task's record, with their dates.
    DatabaseVectorStore memories(database);
    const std::vector<VectorPoint> facts =
        memories.list(Collection::memories, MemoryScope::person(), {});
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].text, "My accountant is Marta Rossi.");
    EXPECT_EQ(facts[0].updated, Date(820000000).adding(10));
    const std::vector<VectorPoint> episodes =
        memories.list(Collection::episodes, MemoryScope::person(), {});
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_NE(episodes[0].text.find("Saved totals.csv with the totals"), std::string::npos);

    const TovinSettings& settings = made.store->settings();
    EXPECT_EQ(settings.assistant.mode(), AssistantMode::onThisComputer);
    EXPECT_EQ(settings.assistant.local.contexts.at("qwen3.5-4b"), 16384);
    EXPECT_EQ(settings.assistant.instructions, "Answer in Italian.");
    EXPECT_EQ(settings.memory.place, MemorySettings::Place::thisComputer);
    EXPECT_EQ(settings.blockedSites, std::vector<std::string>{"ads.example"});
    EXPECT_TRUE(UsageCounts::isOn(*fileDefaults));
    EXPECT_EQ(fileDefaults->real("tovin.textSize"), 1.2);
    EXPECT_EQ(AppLanguage::current(*fileDefaults).rawValue(), "it");

    // Read as the next version reads them, the connectors are the ones stored, secrets' names and
    // sign-ins included.
    EXPECT_EQ(ConnectorConfigFile::load(support / "Connectors.json"),
              ConnectorConfigFile::load(fixtures / "Connectors.json"));
    std::vector<std::string> connectors;
    for (const ConnectorConfig& config : ConnectorConfigFile::load(support / "Connectors.json")) {
        connectors.push_back(config.name);
    }
    EXPECT_EQ(connectors,
              (std::vector<std::string>{"mac-apps", "calendar", "linear", "github", "notes"}));
}

TEST_F(StartUpTest, AnUnreadableScriptFolderStillLeavesOutTheDecisionsAndTheCheck) {
    realEngine = true;
    const auto made = launch({{"mock", (home.path() / "no-such-scripts").string()}});
    ASSERT_TRUE(made.backend);
    EXPECT_NE(std::dynamic_pointer_cast<LocalServerEngine>(madeEngine), nullptr);
    EXPECT_FALSE(decisions);
    EXPECT_FALSE(checkCompletion);
    EXPECT_FALSE(made.store->scripted());
}

TEST_F(StartUpTest, TheScriptedDemoNeedsNoAssistantAndSharesTheFoldersItsRulesName) {
    realEngine = true;
    const fs::path scripts = home.path() / "scripts";
    fs::create_directories(scripts);
    const fs::path accounting = AppPaths::current().home() / "Shared" / "Accounting";
    for (const bool firstRun : {true, false}) {
        const auto made = launch({{"mock", scripts.string()}, {"demo", true}});
        ASSERT_TRUE(made.backend);
        EXPECT_TRUE(made.store->scripted());
        EXPECT_TRUE(fs::is_directory(accounting));
        // Made once, and said so once.
        EXPECT_EQ(made.madeFolders,
                  firstRun ? std::vector<fs::path>{accounting} : std::vector<fs::path>{});
        // Every task of the run may use it: what the demo saves there is the person's.
        const TaskScope::Binding task(Uuid::random());
        PersonFiles& files = *made.files;
        const std::vector<fs::path> shared = files.shared();
        EXPECT_NE(std::find(shared.begin(), shared.end(), accounting), shared.end());
        EXPECT_EQ(files.resolve("~/Shared/Accounting/bill.pdf", false), accounting / "bill.pdf");
    }
}

}  // namespace
}  // namespace tovin
