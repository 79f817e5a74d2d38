#include "TovinDaemon/Backend/LocalBackend.h"

#include <chrono>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Approvals/StandingApprovals.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Browsing/BrowsingComputer.h"
#include "TovinDaemon/Browsing/LeasedComputer.h"
#include "TovinDaemon/Browsing/PersonChrome.h"
#include "TovinDaemon/Connectors/AppsOff.h"
#include "TovinDaemon/Connectors/ConnectedComputer.h"
#include "TovinDaemon/Connectors/ConnectorHub.h"
#include "TovinDaemon/Connectors/SandboxedComputer.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinDaemon/Loop/AgentLoop.h"
#include "TovinDaemon/Loop/CompletionChecker.h"
#include "TovinDaemon/Loop/ModelCompletionChecker.h"
#include "TovinDaemon/Loop/StepResults.h"
#include "TovinDaemon/Planners/PlannerFactory.h"
#include "TovinDaemon/Planners/RecipePlanner.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"
#include "TovinDaemon/Recipes/RecipeBook.h"
#include "TovinDaemon/Recipes/RecipeStore.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinDaemon/Tasks/DeletedTasks.h"
#include "TovinDaemon/Tasks/TaskFiles.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinDaemon/Tasks/TrajectoryLog.h"
#include "TovinInfer/Decisions/DevareRuvFinder.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Managed/BuiltInAssistant.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {

namespace {

// The recipe store as the runner looks recipes up, keeps them and replays them.
class BackendRecipeBook final : public RecipeBook {
  public:
    explicit BackendRecipeBook(std::shared_ptr<RecipeStore> store) : store_(std::move(store)) {}
    std::optional<Recipe> recipe(std::string_view request) override {
        return store_->recipe(request);
    }
    void save(const Recipe& recipe) override { store_->save(recipe); }
    std::shared_ptr<Planner> replay(Recipe recipe, std::shared_ptr<Planner> fallback) override {
        return std::make_shared<RecipePlanner>(std::move(recipe), std::move(fallback));
    }

  private:
    std::shared_ptr<RecipeStore> store_;
};

// One run of the agent loop, with the runner's hooks bound to the run's stop.
class BackendAgentLoop final : public TaskLoop {
  public:
    BackendAgentLoop(TaskLoop::Setup setup, Clock& clock)
        : loop_(std::move(setup.computer), std::move(setup.planner), std::move(setup.guardian),
                AgentLoop::Limits{setup.limits.maxSteps, setup.limits.maxRepeats,
                                  setup.limits.maxNoChange},
                std::move(setup.checker), filePaths(setup.sharedFolders), clock) {}

    TaskEvent run(const std::string& request, TrajectoryLog* log, const Hooks& hooks,
                  std::stop_token stop) override {
        return loop_.run(
            request, log, [&](const Approval& approval) { return hooks.ask(approval, stop); },
            [&](const HelpRequest& help) { return hooks.help(help, stop); }, hooks.emit,
            [&] { return hooks.checkpoint ? hooks.checkpoint(stop) : false; }, hooks.record,
            hooks.failedStep, hooks.approved, stop);
    }

  private:
    static std::vector<std::filesystem::path> filePaths(const std::vector<Url>& folders) {
        std::vector<std::filesystem::path> paths;
        for (const Url& folder : folders) {
            paths.emplace_back(folder.filePath());
        }
        return paths;
    }

    AgentLoop loop_;
};

// The engine that decides browsing steps: an online engine's browsing copy, on the router with
// its browsing model and elsewhere with the model in force; else an engine on this computer.
std::shared_ptr<InferenceEngine> backendBrowsingDecider(
    const std::shared_ptr<ToolCallingEngine>& online,
    const std::function<AssistantSettings()>& assistant) {
    if (auto cloud = std::dynamic_pointer_cast<CloudEngine>(online)) {
        const AssistantSettings settings = assistant();
        return std::make_shared<CloudEngine>(cloud->forBrowsing(
            settings.service == OnlineService::openRouter ? settings.browsingID()
                                                          : settings.activeModel()));
    }
    return onThisComputer(online);
}

std::vector<std::string> backendBlockedSites(UserDefaults& defaults,
                                             const std::vector<std::string>& given) {
    if (std::optional<TovinSettings> stored = TovinSettingsStore::load(defaults)) {
        return stored->blockedSites;
    }
    return given;
}

}  // namespace

LiveAgentComputerControl::LiveAgentComputerControl(std::shared_ptr<AgentComputer> computer)
    : computer_(std::move(computer)) {}

std::shared_ptr<LeasableComputer> LiveAgentComputerControl::computer() {
    return computer_;
}

std::shared_ptr<BrowserTab> LiveAgentComputerControl::browserTab(std::stop_token stop) {
    return computer_->browserTab(stop);
}

void LiveAgentComputerControl::signIn(const std::string& username, const std::string& password,
                                      bool submit, const std::string& origin,
                                      std::stop_token stop) {
    computer_->signIn(username, password, submit, origin, stop);
}

std::optional<Bytes> LiveAgentComputerControl::screenshot() {
    // Asked while the live screen shows: taken now, on the asker's thread.
    return computer_->freshPicture({});
}

void LiveAgentComputerControl::close(bool quitBrowser) {
    computer_->close(quitBrowser);
}

void LiveAgentComputerControl::showBrowser(std::stop_token stop) {
    computer_->showBrowser(stop);
}

void AgentComputerControl::keepBrowserAway(bool, std::stop_token) {}

void LiveAgentComputerControl::keepBrowserAway(bool away, std::stop_token stop) {
    computer_->keepBrowserAway(away, stop);
}

std::vector<std::string> LiveAgentComputerControl::attach(
    const std::vector<std::filesystem::path>& files, const Uuid& task, std::int64_t limitBytes,
    std::stop_token stop) {
    return computer_->attach(files, task, limitBytes, stop);
}

// What the back end builds and keeps for the runner's life. The computers of the chain hold
// their inner ones by reference, so they live here together.
struct LocalBackend::Parts {
    std::shared_ptr<Computer> leased;
    std::unique_ptr<SandboxedComputer> sandboxed;
    std::unique_ptr<ConnectedComputer> connected;
};

struct LocalBackend::CreateKey {};

std::shared_ptr<LocalBackend> LocalBackend::make(Setup setup) {
    return std::make_shared<LocalBackend>(CreateKey{}, std::move(setup));
}

LocalBackend::LocalBackend(const CreateKey&, Setup setup) : setup_(std::move(setup)) {
    if (!setup_.defaults) {
        setup_.defaults = UserDefaults::standard();
    }
    if (!setup_.database) {
        setup_.database = Database::shared();
    }
    if (!setup_.clock) {
        setup_.clock = &SystemClock::shared();
    }
    if (!setup_.assistant) {
        auto defaults = setup_.defaults;
        setup_.assistant = [defaults] { return TovinSettingsStore::assistant(*defaults); };
    }
    support_ = setup_.support ? *setup_.support : AppPaths::current().applicationSupport();

    // The person's Chrome, one link kept across tasks.
    if (!setup_.chrome) {
        PersonChrome::Options options;
        options.socket = support_ / "chrome.sock";
        options.attempts = 20;
        auto chrome = std::make_shared<PersonChrome>(std::move(options));
        setup_.chrome = chrome;
        setup_.closeChromeTab = [chrome](const Uuid& task) { chrome->closeTab(task); };
    }
    // The connector hub, whose built-in "apps" connector reaches the desktop apps; the app's own
    // when it gives one.
    if (!setup_.apps) {
        setup_.apps =
            std::make_shared<ConnectorHub>(support_ / ConnectorHub::configFile().filename());
    }
    lease_ = std::make_shared<BrowserLease>();
    if (setup_.installToolkit) {
        installToolkit();
    }

    // Downloads belong to the task that holds the agent's browser.
    std::weak_ptr<BrowserLease> weakLease = lease_;
    if (setup_.files) {
        setup_.files->setDownloadClaim([weakLease](const Uuid& task) {
            auto lease = weakLease.lock();
            return lease && lease->holds(task);
        });
    }

    parts_ = std::make_shared<Parts>();
    parts_->leased = std::make_shared<LeasedComputer>(setup_.computerControl->computer(), lease_);

    auto defaults = setup_.defaults;
    const std::vector<std::string> given = setup_.blockedSites;
    Gatekeeper::LiveBlocked live = [defaults, given] {
        return backendBlockedSites(*defaults, given);
    };
    Gatekeeper::DesktopAppsConnector desktopApps = [hub = setup_.apps](std::string_view name) {
        return hub->isDesktopApps(name);
    };

    auto appOnline = setup_.online;
    auto engine = setup_.engine;
    auto inForce = [appOnline, engine]() -> std::shared_ptr<ToolCallingEngine> {
        if (appOnline) {
            if (auto online = appOnline()) {
                return online;
            }
        }
        return std::dynamic_pointer_cast<ToolCallingEngine>(engine);
    };

    BrowsingComputer::Options browsing;
    browsing.base = parts_->leased;
    browsing.gatekeeper = Gatekeeper(setup_.blockedSites, live, false, desktopApps);
    browsing.chrome = setup_.chrome;
    browsing.lease = lease_;
    browsing.pictures = support_ / TaskFiles::resultsPagesFolder;
    browsing.clock = setup_.clock;
    browsing.now = setup_.now;
    auto control = setup_.computerControl;
    browsing.tab = [control](std::stop_token stop) { return control->browserTab(stop); };
    browsing.quick =
        setup_.quick ? setup_.quick : [] { return DevareRuvFinder::shared().engine(); };
    auto assistant = setup_.assistant;
    browsing.decider = [assistant, inForce] {
        return backendBrowsingDecider(inForce(), assistant);
    };
    auto chromeTabs = setup_.chrome;
    browsing.chromeSwitch = [chromeTabs] { return chromeTabs->isChosen(); };
    browsing_ = BrowsingComputer::make(std::move(browsing));

    if (setup_.files) {
        auto hub = setup_.apps;
        auto files = setup_.files;
        spawn([hub, files](std::stop_token) {
            hub->useFiles([files](const std::string& path,
                                  std::stop_token) { return files->resolve(path, true); },
                          [files] { return files->places(); });
        });
    }

    PlannerFactory::Setup factory;
    factory.memory = setup_.memory;
    factory.assistant = setup_.assistant;
    factory.rules = setup_.rules;
    factory.online = setup_.online;
    factory.engine = setup_.engine;
    factory.decisions = setup_.decisions;
    factory.database = setup_.database;
    factory.apps = [hub = setup_.apps] { return hub->tools({}); };
    factory.appsOff = [](const Uuid& task) { return AppsOff::shared().off(task); };
    factory.ownChrome = [chromeTabs] { return chromeTabs->isChosen(); };
    factory.clock = std::shared_ptr<Clock>(setup_.clock, [](Clock*) {});
    makePlanner_ = std::make_shared<PlannerFactory>(std::move(factory));

    auto files = setup_.files;
    parts_->sandboxed = std::make_unique<SandboxedComputer>(
        *browsing_, support_ / TaskFiles::workspacesFolder,
        [files]() -> std::optional<std::filesystem::path> {
            std::optional<Uuid> task = TaskScope::id();
            if (!task || !files) {
                return std::nullopt;
            }
            return files->taskFolder(*task);
        },
        [files] { return files ? files->shared() : std::vector<std::filesystem::path>{}; },
        std::chrono::seconds(120), setup_.clock);
    parts_->connected = std::make_unique<ConnectedComputer>(*parts_->sandboxed, *setup_.apps);
    std::shared_ptr<Computer> top(parts_, parts_->connected.get());

    std::shared_ptr<ConnectedComputer> connected(parts_, parts_->connected.get());
    auto guardian = std::make_shared<const ApprovalGuard>(
        Gatekeeper(setup_.blockedSites, live, true, desktopApps),
        [connected](const ComputerAction& action) { return connected->refusal(action); },
        [connected](const ComputerAction& action) { return connected->chosenWith(action); });

    std::shared_ptr<const CompletionChecker> local;
    if (setup_.checkCompletion) {
        local = std::make_shared<ModelCompletionChecker>(setup_.engine);
    }
    auto chooser = std::make_shared<ChoosingChecker>([inForce] { return inForce() != nullptr; },
                                                     std::move(local));
    std::shared_ptr<const CompletionChecker> checker = chooser->orNil();
    checks_ = checker != nullptr;

    TaskRunner::Setup runner;
    runner.computer = top;
    auto planners = makePlanner_;
    runner.makePlanner = [planners](const std::string& request,
                                    std::function<std::vector<std::string>()> followUps,
                                    std::stop_token) { return (*planners)(request, followUps); };
    runner.guardian = guardian;
    runner.memory = setup_.episodes;
    runner.trajectoryRoot = support_ / TaskFiles::trajectoriesFolder;
    runner.journal = std::make_shared<TaskJournal>(setup_.database);
    runner.checker = checker;
    runner.recipes =
        std::make_shared<BackendRecipeBook>(std::make_shared<RecipeStore>(setup_.database));
    auto sharedNow = [files] {
        std::vector<Url> urls;
        if (files) {
            for (const auto& folder : files->shared()) {
                urls.push_back(Url::fromFilePath(folder.string()));
            }
        }
        return urls;
    };
    runner.sharedFolders = sharedNow();
    runner.liveFolders = sharedNow;
    runner.uploader = [control](const Uuid& task, const std::vector<Url>& attachments,
                                std::stop_token stop) {
        std::vector<std::filesystem::path> paths;
        for (const Url& attachment : attachments) {
            paths.emplace_back(attachment.filePath());
        }
        return control->attach(paths, task, 100000000, stop);
    };
    runner.onlineAssistant = [inForce] {
        return std::dynamic_pointer_cast<CloudEngine>(inForce()) != nullptr;
    };
    runner.standing = [defaults](Approval::Kind kind) {
        return StandingApprovals::covers(kind, *defaults);
    };
    Clock& clock = *setup_.clock;
    runner.makeLoop = setup_.makeLoop ? setup_.makeLoop : [&clock](TaskLoop::Setup loop) {
        return std::unique_ptr<TaskLoop>(
            std::make_unique<BackendAgentLoop>(std::move(loop), clock));
    };

    // The runner's end-of-run flag was computed before this hook's waits, and a task may have
    // started meanwhile; the runner is asked again right before the browser would close.
    auto runnerSlot = std::make_shared<std::weak_ptr<TaskRunner>>();
    auto lease = lease_;
    std::weak_ptr<BrowsingComputer> weakBrowsing = browsing_;
    auto hub = setup_.apps;
    auto closeTab = setup_.closeChromeTab;
    runner.onEnd = [runnerSlot, lease, weakBrowsing, hub, closeTab, control](const Uuid& task,
                                                                             bool noneLeft) {
        lease->release(task);
        if (auto browsing = weakBrowsing.lock()) {
            browsing->forget(task);
        }
        hub->forgetFrames(task);
        if (closeTab) {
            closeTab(task);
        }
        if (!noneLeft) {
            return;
        }
        if (auto current = runnerSlot->lock(); current && current->othersUnfinished(task)) {
            return;
        }
        control->close(true);
    };
    runner.maxRunning = 3;
    runner_ = TaskRunner::create(std::move(runner), *setup_.clock);
    *runnerSlot = runner_;
}

LocalBackend::~LocalBackend() {
    std::vector<std::jthread> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
    }
    jobs.clear();  // asks each to stop and joins it
}

void LocalBackend::installToolkit() {
    spawn([](std::stop_token stop) { CommandToolkit::install(stop); });
}

void LocalBackend::spawn(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(jobsMutex_);
    jobs_.emplace_back([work = std::move(work)](std::stop_token stop) {
        try {
            work(stop);
        } catch (...) {
            // A job's outcome is nobody's to look at.
        }
    });
}

std::string LocalBackend::folderNote(const std::string& path) {
    return "Work in the folder " + path + ": read from it and save results there.";
}

std::optional<std::string> LocalBackend::note(const Uuid& task, const std::optional<Url>& folder) {
    if (!folder || !setup_.files) {
        return std::nullopt;
    }
    try {
        return folderNote(setup_.files->share(folder->filePath(), task));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<ToolCallingEngine> LocalBackend::online() const {
    return makePlanner_->online();
}

std::vector<std::string> LocalBackend::blockedSites() const {
    return backendBlockedSites(*setup_.defaults, setup_.blockedSites);
}

std::shared_ptr<InferenceEngine> LocalBackend::decider() const {
    return backendBrowsingDecider(online(), setup_.assistant);
}

std::vector<TovinTask> LocalBackend::recover() {
    return runner_->recover();
}

std::vector<Uuid> LocalBackend::knownTasks() const {
    return runner_->ids();
}

std::optional<TovinTask> LocalBackend::task(const Uuid& id) const {
    return runner_->task(id);
}

void LocalBackend::setAppsOff(const std::set<std::string>& apps, const std::optional<Uuid>& task) {
    AppsOff::shared().set(apps, task);
}

TaskUpdates::Stream LocalBackend::updates() {
    return runner_->updates();
}

Uuid LocalBackend::start(const std::string& request, const std::vector<Url>& attachments,
                         const std::optional<Url>& folder) {
    return start(request, attachments, folder, Uuid::random());
}

Uuid LocalBackend::start(const std::string& request, const std::vector<Url>& attachments,
                         const std::optional<Url>& folder, const Uuid& id) {
    std::optional<std::string> folderNote = note(id, folder);
    runner_->start(request, attachments, folder, folderNote, id);
    return id;
}

void LocalBackend::stop(const Uuid& task) {
    runner_->stop(task);
    lease_->release(task);
}

void LocalBackend::stopAll() {
    const std::vector<Uuid> ids = knownTasks();
    runner_->stopAll();
    for (const Uuid& id : ids) {
        lease_->release(id);
    }
}

void LocalBackend::answer(const Uuid& task, const Uuid& approval, const ApprovalAnswer& answer) {
    // Handed on as the app sent it: the runner settles only the approval that card showed.
    runner_->answer(task, approval, answer);
}

void LocalBackend::resolveHelp(const Uuid& task, bool done) {
    runner_->resolveHelp(task, done);
}

void LocalBackend::steer(const Uuid& task, const std::string& text) {
    runner_->steer(task, text, std::nullopt);
}

void LocalBackend::reply(const Uuid& task, const std::string& question, const std::string& answer) {
    runner_->steer(task, answer, question);
    // "Stop" on the stuck card ends the run; any other answer goes on, told to the planner.
    runner_->resolveHelp(task, !StepResults::stopsWhenStuck(question, answer));
}

TaskBackend::SignIn LocalBackend::signIn(const Uuid& task, const std::string& username,
                                         const std::string& password) {
    // Only the page of a task that asked for the sign-in and holds the agent's browser is its
    // own; anything else could be another task's page or a site the task was steered to.
    std::optional<TovinTask> record = runner_->task(task);
    if (!record || !record->help || !lease_->holds(task)) {
        return SignIn::failed;
    }
    const auto* login = record->help->as<HelpRequest::Login>();
    if (!login) {
        return SignIn::failed;
    }
    // Held before anything is typed: the page may show them back (an address of a form sent by
    // GET), and nothing built for a model or written for the task may hold them.
    const std::shared_ptr<TaskSecrets> secrets = TaskSecrets::of(task);
    secrets->add(username);
    secrets->add(password);
    try {
        setup_.computerControl->signIn(username, password, true, login->origin, {});
    } catch (const SecureLoginError& error) {
        return error.kind() == SecureLoginError::Kind::pageChanged ? SignIn::pageChanged
                                                                   : SignIn::failed;
    } catch (const std::exception&) {
        return SignIn::failed;
    }
    secrets->remember(TaskSecrets::SignIn{login->site, login->origin});
    runner_->resolveHelp(task, true);
    return SignIn::signedIn;
}

std::optional<Bytes> LocalBackend::screen() {
    return setup_.computerControl->screenshot();
}

std::optional<Bytes> LocalBackend::screen(const Uuid& task) {
    std::optional<BrowsingComputer::Frame> browser = browsing_->latestFrame(task);
    std::optional<AppFrame> app = setup_.apps->appFrame(task);
    if (browser && (!app || !(browser->at < app->taken))) {
        return browser->data;
    }
    if (app) {
        return app->image;
    }
    return setup_.computerControl->screenshot();
}

std::optional<Url> LocalBackend::takeOver(const Uuid& task) {
    runner_->takeOver(task);
    if (!browsing_->bringForward(task)) {
        try {
            setup_.computerControl->showBrowser({});
        } catch (const std::exception&) {
            // The take-over has happened; a window that won't come forward changes nothing.
        }
    }
    return std::nullopt;
}

void LocalBackend::keepBrowserAway(bool away) {
    try {
        setup_.computerControl->keepBrowserAway(away, {});
    } catch (const std::exception&) {
        // A window that won't go or come back is where the person can see it.
    }
}

void LocalBackend::handBack(const Uuid& task) {
    runner_->handBack(task);
}

void LocalBackend::resume(const Uuid& task) {
    std::optional<TovinTask> record = runner_->task(task);
    if (!record) {
        return;
    }
    runner_->resume(task, note(task, record->folder));
}

void LocalBackend::retry(const Uuid& task) {
    std::optional<TovinTask> record = runner_->task(task);
    if (!record) {
        return;
    }
    runner_->retry(task, note(task, record->folder));
}

void LocalBackend::followUp(const Uuid& task, const std::string& text,
                            const std::vector<Url>& attachments, const std::optional<Url>& folder) {
    std::optional<TovinTask> record = runner_->task(task);
    std::optional<Url> noteFolder = folder ? folder : (record ? record->folder : std::nullopt);
    runner_->followUp(task, text, attachments, folder, note(task, noteFolder));
}

void LocalBackend::remove(const Uuid& task) {
    // Noted before its row goes, so that files a quit or a failure leaves are removed later, and
    // only because the person deleted the task.
    DeletedTasks::note(setup_.database, task);
    runner_->remove(task);
    lease_->release(task);
    // The files go once the task's job has ended, so that a stopping run does not write them
    // again; the wait is never the caller's.
    std::weak_ptr<TaskRunner> weakRunner = runner_;
    const std::filesystem::path support = support_;
    spawn([weakRunner, task, support, database = setup_.database](std::stop_token stop) {
        TaskFiles::TaskIDs inUse;
        if (auto runner = weakRunner.lock()) {
            runner->wait(task, stop);
            if (stop.stop_requested()) {
                return;
            }
            for (const Uuid& other : runner->ids()) {
                inUse.insert(other);
            }
        }
        if (TaskFiles::remove(task, support, inUse)) {
            DeletedTasks::forget(database, {task});
        }
        TaskSecrets::forget(task);
    });
}

void LocalBackend::warmUp() {
    const std::shared_ptr<ToolCallingEngine> engine = online();
    if (std::dynamic_pointer_cast<BuiltInAssistant>(engine)) {
        std::shared_ptr<Planner> planner =
            (*makePlanner_)("", [] { return std::vector<std::string>{}; });
        if (auto tools = std::dynamic_pointer_cast<ToolPlanner>(planner)) {
            const auto began = std::chrono::steady_clock::now();
            try {
                tools->warmUp();
            } catch (const std::exception&) {
                // A warm-up that fails leaves the first reply as slow as it was.
            }
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began)
                                .count();
            Trace::event("warm_up", Json{{"ms", ms}});
            return;
        }
    }
    Trace::event("warm_up", Json{{"skipped", "not the assistant Tovin runs"}});
}

}  // namespace tovin
