#include "TovinApp/App/StartUp.h"

#include "TovinApp/App/StartUpBackend.h"
#include "TovinDaemon/Backend/LocalBackend.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/LocalModels/LiveAssistantDownloads.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverConnection.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinComputer/Office/OfficeConverter.h"
#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinCore/Routines/RoutineStore.h"
#include "TovinCore/Settings/Keychain.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/ConnectorSecrets.h"
#include "TovinDaemon/Memory/ServiceEpisodeMemory.h"
#include "TovinDaemon/Memory/ServiceMemorySearch.h"
#include "TovinDaemon/Tasks/DeletedTasks.h"
#include "TovinDaemon/Tasks/TaskFiles.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinMemory/Service/MemoryService.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::TovinApp {
namespace {

// A stored model the catalogue no longer lists gives way to the one that replaces it, the
// chosen context window moving with it, and the settings are saved before any window shows.
void replaceVanishedModel(TovinSettings& settings, UserDefaults& defaults,
                          const std::optional<ComputerHardware>& known) {
    LocalAssistant& local = settings.assistant.local;
    if (local.app != LocalAssistant::App::tovin || LocalModels::named(local.name)) {
        return;
    }
    const std::string old = local.name;
    // The machine is read only when a model must be replaced: its first reading measures memory.
    const LocalModel replacement = LocalModels::replacement(
        old, known ? *known : ComputerHardware::current(), LocalModels::all());
    local.name = replacement.id;
    if (const auto found = local.contexts.find(old); found != local.contexts.end()) {
        const std::int64_t context = found->second;
        local.contexts.erase(found);
        local.contexts[replacement.id] = context;
    }
    TovinSettingsStore::save(settings, defaults);
}

// Each shared folder of the settings becomes a project unless one already holds it. The
// settings' list is emptied only once the projects are safely stored, so a failed write loses
// no folder: the next launch tries again.
void sharedFoldersToProjects(PrototypeStore& store, const std::shared_ptr<Database>& database,
                             UserDefaults& defaults, bool demo) {
    const std::vector<Url> folders = store.settings().sharedFolders;
    if (folders.empty()) {
        return;
    }
    ProjectList projects = store.projects();
    for (const Url& folder : folders) {
        const std::string key = PrototypeStore::folderKey(folder);
        const bool known = std::any_of(projects.projects.begin(), projects.projects.end(),
                                       [&](const Project& project) {
                                           return PrototypeStore::folderKey(project.folder) == key;
                                       });
        if (!known) {
            projects.projects.push_back(
                Project{Uuid::random(), folder.lastPathComponent(), folder, {}, Date::now()});
        }
    }
    store.setProjects(projects);
    if (demo) {
        return;
    }
    projects.save(database);
    // The list's save keeps its failures to itself: what reads back is what was written.
    if (!database || ProjectList::load(database) != projects) {
        Trace::event("startup.sharedFolders.kept", Json{{"count", folders.size()}});
        return;
    }
    TovinSettings settings = store.settings();
    settings.sharedFolders.clear();
    store.setSettings(settings);
    TovinSettingsStore::save(settings, defaults);
}

}  // namespace

const std::vector<std::string>& demoRules() {
    static const std::vector<std::string> rules{
        "Known sites: Voltia Energia portal http://127.0.0.1:8765/portal/login.html; shop A "
        "http://127.0.0.1:8765/shops/a.html; shop B http://127.0.0.1:8765/shops/b.html; shop C "
        "http://127.0.0.1:8765/shops/c.html; Rimborsi expense claims "
        "http://127.0.0.1:8765/form/index.html; Postina webmail "
        "http://127.0.0.1:8765/mail/inbox.html; ChairHub http://127.0.0.1:8765/monitor/index.html",
        "Shared folders are under ~/Shared. Accounting means ~/Shared/Accounting. Notes are "
        "Markdown files in ~/Shared/Accounting."};
    return rules;
}

DemoFolders demoFolders(const std::filesystem::path& home) {
    DemoFolders found;
    for (const std::filesystem::path& folder : {home / "Shared" / "Accounting"}) {
        std::error_code error;
        const bool there = std::filesystem::is_directory(folder, error);
        if (!there) {
            try {
                files::createPrivateDirectories(folder);
                found.made.push_back(folder);
            } catch (const FileError& failure) {
                Trace::event("startup.demoFolder.failed", Json{{"error", failure.what()}});
                continue;
            }
        }
        found.folders.push_back(folder);
    }
    return found;
}

namespace {

// The start-up's stages, in the order makeStore runs them.

// 1. The inputs left empty take the app's own (defaults, engine defaults); the window's services
// get the executor and the defaults. Returns the services the store will hold.
PrototypeStore::Services completeInputs(StoreInputs& inputs) {
    if (!inputs.defaults) {
        inputs.defaults = UserDefaults::standard();
    }
    PrototypeStore::Services services = std::move(inputs.services);
    services.main = inputs.main;
    services.defaults = inputs.defaults;
    if (!inputs.engine.defaults) {
        inputs.engine.defaults = inputs.defaults;
    }
    return services;
}

// 2. The database (the shared one when none was given), the browser extension's claim and the
// local models' storage moved to where this version keeps it. Returns the app's data folder.
std::filesystem::path openStorage(StoreInputs& inputs) {
    if (!inputs.database) {
        inputs.database = Database::shared();
    }
    const std::filesystem::path support = AppPaths::current().applicationSupport();

    ChromeExtension::claim();

    std::vector<std::string> repositories;
    for (const LocalModel& model : LocalModels::all()) {
        repositories.push_back(model.repo);
    }
    for (const DecisionModel model : DecisionModel::allCases) {
        repositories.emplace_back(model.rawValue());
    }
    LocalModel::migrateStorage(repositories, support / "Assistants");
    return support;
}

// 3. The stored settings (or the first start's), a vanished local model replaced, and the demo's
// one allowed site. `stored` says whether any were stored.
TovinSettings readSettings(UserDefaults& defaults, const PrototypeStore::Services& services,
                           bool demo, bool& stored) {
    const std::optional<TovinSettings> kept = TovinSettingsStore::load(defaults);
    stored = kept.has_value();
    TovinSettings settings = kept.value_or(TovinSettings::defaults());
    replaceVanishedModel(settings, defaults, services.hardware);
    if (demo) {
        settings.allowedSites = {"127.0.0.1"};
    }
    return settings;
}

// 4. The person's folders as the tasks see them, and the computer the agent acts on. The demo's
// folders (made where missing) are shared with every task and listed in `launch`.
std::shared_ptr<PersonFiles> makeFiles(const std::filesystem::path& support, bool demo,
                                       Launch& launch) {
    // The demo's replies name its folders under ~/Shared: they are the person's own, shared with
    // every task of the run, so that what a reply says is where the file is.
    DemoFolders demoShared;
    if (demo) {
        demoShared = demoFolders(AppPaths::current().home());
        launch.madeFolders = demoShared.made;
    }
    return std::make_shared<PersonFiles>(PersonFiles::forTasks(
        support / "Tasks", support / "Downloads", OfficeConverter(OfficeConverter::findSoffice()),
        support / "Workspaces", demoShared.folders));
}

std::shared_ptr<AgentComputer> makeComputer(const StoreInputs& inputs,
                                            const std::filesystem::path& support,
                                            const std::shared_ptr<PersonFiles>& files) {
    AgentComputer::Options computer;
    computer.profile = "tovin";
    computer.freshProfile = false;
    computer.downloads = support / "Downloads";
    computer.files = files;
    computer.makeDriver = [driver = inputs.driver.empty()
                                        ? DriverConnection::defaultExecutable()
                                        : inputs.driver]() -> std::shared_ptr<DriverLink> {
        return DriverConnection::launch(driver);
    };
    return std::make_shared<AgentComputer>(std::move(computer));
}

// 5. The connectors' hub over the connectors' file, reading secrets from the given keychain (the
// app's own when none).
std::shared_ptr<ConnectorHub> makeConnectors(const StoreInputs& inputs,
                                             const std::filesystem::path& support) {
    std::shared_ptr<ConnectorSecrets> secrets;
    if (inputs.keychain != nullptr) {
        secrets = std::make_shared<ConnectorSecrets>(*inputs.keychain);
    }
    ConnectorHub::Options hubOptions;
    hubOptions.secret = [secrets](const std::string& connector, const std::string& name) {
        return (secrets ? *secrets : ConnectorSecrets::shared()).load(connector, name);
    };
    return std::make_shared<ConnectorHub>(support / "Connectors.json", std::move(hubOptions));
}

// What the back end is made of, besides the inputs.
struct BackendParts {
    std::shared_ptr<InferenceEngine> engine;
    std::shared_ptr<MemoryService> memory;
    std::shared_ptr<AgentComputer> computer;
    std::shared_ptr<PersonFiles> files;
    std::shared_ptr<ConnectorHub> hub;
    const TovinSettings* settings = nullptr;
    std::filesystem::path support;
    bool demo = false;
};

// 6. The back end over its parts, by the inputs' factory when there is one. Its toolkit check
// waits for the first window (afterFirstWindow).
std::shared_ptr<LocalBackend> makeBackend(const StoreInputs& inputs, const BackendParts& parts) {
    const bool mockSet = inputs.defaults->string("mock").has_value();
    LocalBackend::Setup setup;
    setup.engine = parts.engine;
    setup.computerControl = std::make_shared<LiveAgentComputerControl>(parts.computer);
    setup.files = parts.files;
    setup.blockedSites = parts.settings->blockedSites;
    if (parts.memory) {
        setup.memory = std::make_shared<ServiceMemorySearch>(parts.memory);
        setup.episodes = std::make_shared<ServiceEpisodeMemory>(parts.memory);
    }
    setup.decisions = makeDecisions(inputs.engine);
    setup.rules = parts.demo ? demoRules() : std::vector<std::string>{};
    setup.checkCompletion = !mockSet;
    setup.assistant = [stored = inputs.defaults] { return TovinSettingsStore::assistant(*stored); };
    setup.apps = parts.hub;
    setup.online = toolEngineBuilder(inputs.engine, mockSet);
    setup.defaults = inputs.defaults;
    setup.database = inputs.database;
    setup.support = parts.support;
    // The toolkit's check imports its Python modules: the app asks for it once its window is up.
    setup.installToolkit = false;
    return inputs.makeBackend && inputs.makeBackend->make
               ? inputs.makeBackend->make(std::move(setup))
               : LocalBackend::make(std::move(setup));
}

// 7. The store's services that reach the back end, the memory, the database, the usage counts
// and the sweep of what deleted tasks left behind (those the inputs left empty).
void connectServices(PrototypeStore::Services& services, const StoreInputs& inputs,
                     const std::shared_ptr<LocalBackend>& backend,
                     const std::shared_ptr<MemoryService>& memory,
                     const std::filesystem::path& support) {
    services.backend = backend;
    // Ended tasks are read back from the back end's journal when shown, not held by the store.
    services.readTask = [weak = std::weak_ptr<LocalBackend>(backend)](const Uuid& id) {
        const std::shared_ptr<LocalBackend> held = weak.lock();
        return held ? held->task(id) : std::nullopt;
    };
    services.memory = memory;
    services.database = inputs.database;
    if (!services.recordUsage) {
        services.recordUsage = [stored = inputs.defaults](const std::string& name,
                                                          const UsageCounts::Properties& props) {
            UsageCounts::shared().record(name, props, UsageCounts::isOn(*stored));
        };
    }
    if (!services.removeOrphans) {
        // The sweep works on the disk, so it runs on a queue of its own, in launch order. It
        // removes only what tasks the person deleted left behind.
        auto sweeps = std::make_shared<SerialQueue>();
        services.removeOrphans =
            [sweeps, support, database = inputs.database,
             known = std::weak_ptr<LocalBackend>(backend)](std::set<Uuid> keeping) {
                sweeps->submit([support, database, known, keeping = std::move(keeping)] {
                    const TaskFiles::TaskIDs cleared = TaskFiles::removeOrphans(
                        DeletedTasks::load(database), support, [known, &keeping] {
                            TaskFiles::TaskIDs now(keeping.begin(), keeping.end());
                            if (const auto running = known.lock()) {
                                for (const Uuid& id : running->knownTasks()) {
                                    now.insert(id);
                                }
                            }
                            return now;
                        });
                    DeletedTasks::forget(database, cleared);
                });
            };
    }
}

// 8. The store with what the main thread reads at once: the settings, the projects, the
// specialists, the marks (the shared folders become projects), the local models' snapshot and,
// on a first start, the wait for the measured computer's model. Left restoring.
std::unique_ptr<PrototypeStore> makeFilledStore(PrototypeStore::Services services,
                                                const StoreInputs& inputs,
                                                const TovinSettings& settings,
                                                const std::shared_ptr<InferenceEngine>& engine,
                                                bool stored, bool demo, Launch& launch) {
    const bool measured = !stored && !demo && !services.hardware;
    auto store = std::make_unique<PrototypeStore>(std::vector<TovinTask>{}, std::vector<Routine>{},
                                                  std::move(services));
    store->setSettings(settings);
    store->setSavesSettings(!demo);
    store->setDemo(demo);
    const auto scripts = std::dynamic_pointer_cast<MockEngine>(engine);
    store->setScripted(scripts != nullptr);
    if (scripts) {
        store->setScriptAnswers(
            [scripts](std::string_view request) { return scripts->scriptFor(request) != nullptr; });
    }
    store->setProjects(ProjectList::load(inputs.database));
    store->setSpecialists(SpecialistList::load(inputs.database));
    if (!demo) {
        store->setMarks(TaskMarks::load(inputs.database));
        store->recordLaunch();
    }
    sharedFoldersToProjects(*store, inputs.database, *inputs.defaults, demo);
    store->setSavesProjects(!demo);
    // The disk snapshot of the local models, keeping the chosen one listed.
    launch.downloads->refresh(settings.assistant.local.name);
    // A first start chose the local model before the computer's memory was measured (the start
    // does not wait for it); the measurement, which makes the snapshot again, moves that choice
    // to what it suggests while the person has not changed it.
    if (measured) {
        launch.measuredChoice = launch.downloads->observe(
            AssistantDownloads::Field::version,
            [store = store.get(), automatic = settings.assistant.local.name] {
                TovinSettings now = store->settings();
                if (const auto choice = LocalAssistant::measuredChoice(
                        now.assistant.local, automatic, LocalModels::all(),
                        ComputerHardware::known())) {
                    now.assistant.local.name = *choice;
                    store->setSettings(now);
                }
            });
    }
    store->setRestoring(true);
    return store;
}

// 9. The routines and the journal's tasks are read off the main thread and handed over in order:
// the routines, then the tasks (which ends `restoring`), then the memories.
std::jthread startRestoring(const StoreInputs& inputs, PrototypeStore& store,
                            const std::shared_ptr<LocalBackend>& backend, bool demo) {
    return std::jthread(
        [main = inputs.main, alive = store.lifetime(), backend, demo, database = inputs.database] {
            std::vector<Routine> routines;
            try {
                routines = RoutineStore(database).load();
            } catch (const std::exception& error) {
                Trace::event("startup.routines.unreadable", Json{{"error", error.what()}});
            }
            PrototypeStore::postBack(main, alive,
                                     [routines = std::move(routines), demo](PrototypeStore& s) {
                                         s.setRoutines(routines);
                                         s.setSavesRoutines(!demo);
                                     });
            std::vector<TovinTask> tasks = backend->recover();
            PrototypeStore::postBack(main, alive, [tasks = std::move(tasks)](PrototypeStore& s) {
                s.restore(tasks);
                s.loadMemories();
            });
        });
}

}  // namespace

Launch makeStore(StoreInputs inputs) {
    PrototypeStore::Services services = completeInputs(inputs);
    UserDefaults& defaults = *inputs.defaults;

    // The texts name the browser installed here, read at the first text that names it.
    BrowserWords::setSource([] { return ChromeExtension::browserName(); });

    Launch launch;
    launch.downloads = inputs.downloads
                           ? inputs.downloads
                           : std::make_shared<LiveAssistantDownloads>(
                                 LiveAssistantDownloads::Services{.main = inputs.main});
    if (defaults.boolean("prototype")) {
        launch.store = SampleLaunch::makeStore(std::move(services), defaults);
        // Its requests play scripted runs: no assistant to set up, no welcome window to ask.
        launch.store->setScripted(true);
        return launch;
    }
    const auto makeEngine = inputs.makeEngine ? inputs.makeEngine : &TovinApp::makeEngine;
    std::shared_ptr<InferenceEngine> engine = makeEngine(inputs.engine);
    if (!engine) {
        launch.store = SampleLaunch::makeStore(std::move(services), defaults);
        return launch;
    }
    const std::filesystem::path support = openStorage(inputs);
    const bool demo = defaults.boolean("demo");
    bool stored = false;
    const TovinSettings settings = readSettings(defaults, services, demo, stored);

    MemoryInputs memoryInputs = inputs.memory ? *inputs.memory : MemoryInputs::standard();
    if (!memoryInputs.database) {
        memoryInputs.database = inputs.database;
    }
    std::shared_ptr<MemoryService> memory = makeMemory(settings.memory, memoryInputs);

    std::shared_ptr<PersonFiles> files = makeFiles(support, demo, launch);
    std::shared_ptr<AgentComputer> computer = makeComputer(inputs, support, files);
    std::shared_ptr<LocalBackend> backend =
        makeBackend(inputs, BackendParts{.engine = engine,
                                         .memory = memory,
                                         .computer = computer,
                                         .files = files,
                                         .hub = makeConnectors(inputs, support),
                                         .settings = &settings,
                                         .support = support,
                                         .demo = demo});
    connectServices(services, inputs, backend, memory, support);
    std::unique_ptr<PrototypeStore> store =
        makeFilledStore(std::move(services), inputs, settings, engine, stored, demo, launch);
    launch.job = startRestoring(inputs, *store, backend, demo);
    launch.backend = std::move(backend);
    launch.memory = std::move(memory);
    launch.computer = std::move(computer);
    launch.files = std::move(files);
    launch.store = std::move(store);
    return launch;
}

void afterFirstWindow(const Launch& launch) {
    if (launch.backend) {
        launch.backend->installToolkit();
    }
}

void quit(PrototypeStore& store) {
    store.saveSettingsNow();
    LocalAppStarter::stopAll();
}

}  // namespace tovin::TovinApp
