#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinDaemon/Loop/TaskLoop.h"
#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class BrowserLease;
class BrowserTab;
class BrowsingComputer;
class ChromeTabs;
class Clock;
class ConnectorHub;
class Database;
class DecisionEngine;
class EpisodeMemory;
class FieldDecisionEngine;
class InferenceEngine;
class LeasableComputer;
class AgentComputer;
class PersonFiles;
class MemorySearch;
class PlannerFactory;
class TaskRunner;
class ToolCallingEngine;
class UserDefaults;

// What the back end asks of the agent's own computer beyond acting on it: its browser's page
// engine, typing a sign-in, its latest picture, bringing its browser forward or closing it, and
// taking in attachments. `LiveAgentComputerControl` is the real one; tests stand in a fake.
class AgentComputerControl {
  public:
    virtual ~AgentComputerControl() = default;
    // The computer the lease stands in front of.
    virtual std::shared_ptr<LeasableComputer> computer() = 0;
    virtual std::shared_ptr<BrowserTab> browserTab(std::stop_token stop) = 0;
    // Types only on a page of exactly `origin` (scheme, host and port); throws when nothing could
    // be typed (SecureLoginError pageChanged when the page is of another origin). Nothing of the
    // credentials is kept.
    virtual void signIn(const std::string& username, const std::string& password, bool submit,
                        const std::string& origin, std::stop_token stop) = 0;
    virtual std::optional<Bytes> screenshot() = 0;
    virtual void close(bool quitBrowser) = 0;
    virtual void showBrowser(std::stop_token stop) = 0;
    // Minimises the bound browser's window, or shows it again behind the app's. Default: nothing.
    virtual void keepBrowserAway(bool away, std::stop_token stop);
    virtual std::vector<std::string> attach(const std::vector<std::filesystem::path>& files,
                                            const Uuid& task, std::int64_t limitBytes,
                                            std::stop_token stop) = 0;

  protected:
    AgentComputerControl() = default;
    AgentComputerControl(const AgentComputerControl&) = default;
    AgentComputerControl& operator=(const AgentComputerControl&) = default;
};

// AgentComputerControl over the real agent's computer.
class LiveAgentComputerControl final : public AgentComputerControl {
  public:
    explicit LiveAgentComputerControl(std::shared_ptr<AgentComputer> computer);
    std::shared_ptr<LeasableComputer> computer() override;
    std::shared_ptr<BrowserTab> browserTab(std::stop_token stop) override;
    void signIn(const std::string& username, const std::string& password, bool submit,
                const std::string& origin, std::stop_token stop) override;
    std::optional<Bytes> screenshot() override;
    void close(bool quitBrowser) override;
    void showBrowser(std::stop_token stop) override;
    void keepBrowserAway(bool away, std::stop_token stop) override;
    std::vector<std::string> attach(const std::vector<std::filesystem::path>& files,
                                    const Uuid& task, std::int64_t limitBytes,
                                    std::stop_token stop) override;

  private:
    std::shared_ptr<AgentComputer> computer_;
};

// The back end the app talks to, in the app's own process: it wires the agent's machinery
// together (the chain of computers the tasks act on — connectors, command sandbox, browsing,
// browser lease, the agent's computer — the two gatekeepers, the journal, the completion checker,
// the recipe store and the runner) and carries out the app's operations on tasks. A sign-in's
// values join the task's TaskSecrets before anything is typed, and are forgotten with the task.
//
// Nothing is cached: the assistant settings, the never-visit list, the engine in force, the live
// folders and the Chrome choice are read at each use, so a changed setting applies to the next
// step or run.
//
// Ownership: made by `make` into a std::shared_ptr. The constructor never waits; its two jobs
// (preparing the command toolkit and handing the hub its file finder) and the waits of `remove`
// run on threads of their own, joined when the back end is destroyed. Nothing it builds refers
// back to it. Threads: any thread may call anything.
class LocalBackend final : public TaskBackend, public std::enable_shared_from_this<LocalBackend> {
  public:
    struct Setup {
        // The base engine the app built (the local server engine or the scripted mock engine).
        std::shared_ptr<InferenceEngine> engine;
        std::shared_ptr<AgentComputerControl> computerControl;
        // The person's folders the agent's computer works on.
        std::shared_ptr<PersonFiles> files;
        // The never-visit list as it stood at start-up.
        std::vector<std::string> blockedSites;
        std::shared_ptr<MemorySearch> memory;     // what planners recall; none: memory off
        std::shared_ptr<EpisodeMemory> episodes;  // what runs remember; none: memory off
        std::shared_ptr<DecisionEngine> decisions;
        std::vector<std::string> rules;  // added to every planner's rules
        bool checkCompletion = true;
        std::function<AssistantSettings()> assistant;  // default: the stored settings
        // The online engine for the current settings, or none.
        std::function<std::shared_ptr<ToolCallingEngine>()> online;

        // Where the rest comes from when not given: the connector hub over the connector list of
        // the support folder, the person's Chrome over the bridge socket, the standard user
        // defaults, the shared database, the application-support folder, the system clock, the
        // on-device quick engine and the agent loop.
        std::shared_ptr<ConnectorHub> apps;
        std::shared_ptr<ChromeTabs> chrome;
        std::function<void(const Uuid& task)> closeChromeTab;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<Database> database;
        std::optional<std::filesystem::path> support;
        Clock* clock = nullptr;
        std::function<Date()> now;  // stamps browser frames; default: Date::now
        std::function<std::shared_ptr<FieldDecisionEngine>()> quick;
        TaskLoop::Factory makeLoop;
        bool installToolkit = true;
    };

    static std::shared_ptr<LocalBackend> make(Setup setup);
    ~LocalBackend() override;
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // What the planner sees for a task's folder.
    static std::string folderNote(const std::string& path);

    // The tasks of the last launch, once at launch.
    std::vector<TovinTask> recover();
    // The ids of the tasks the back end knows now (the app's orphan sweep keeps their files).
    std::vector<Uuid> knownTasks() const;
    // The task as the runner has it, read back from the journal once the runner let go of it;
    // none for a task it does not know. Any thread.
    std::optional<TovinTask> task(const Uuid& id) const;

    // The tool-calling engine in force: the app's online engine, else the base engine when it
    // calls tools.
    std::shared_ptr<ToolCallingEngine> online() const;
    // Whether the runner was given a completion checker.
    bool checksCompletion() const { return checks_; }
    // The never-visit list in force.
    std::vector<std::string> blockedSites() const;
    // The engine that decides browsing steps now.
    std::shared_ptr<InferenceEngine> decider() const;

    using TaskBackend::screen;
    using TaskBackend::start;
    void setAppsOff(const std::set<std::string>& apps, const std::optional<Uuid>& task) override;
    TaskUpdates::Stream updates() override;
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder) override;
    Uuid start(const std::string& request, const std::vector<Url>& attachments,
               const std::optional<Url>& folder, const Uuid& id) override;
    void stop(const Uuid& task) override;
    void stopAll() override;
    void answer(const Uuid& task, const Uuid& approval, const ApprovalAnswer& answer) override;
    void resolveHelp(const Uuid& task, bool done) override;
    void steer(const Uuid& task, const std::string& text) override;
    void reply(const Uuid& task, const std::string& question, const std::string& answer) override;
    SignIn signIn(const Uuid& task, const std::string& username,
                  const std::string& password) override;
    std::optional<Bytes> screen() override;
    std::optional<Bytes> screen(const Uuid& task) override;
    std::optional<Url> takeOver(const Uuid& task) override;
    void handBack(const Uuid& task) override;
    void resume(const Uuid& task) override;
    void followUp(const Uuid& task, const std::string& text, const std::vector<Url>& attachments,
                  const std::optional<Url>& folder) override;
    void retry(const Uuid& task) override;
    void remove(const Uuid& task) override;
    void warmUp() override;
    void keepBrowserAway(bool away) override;

    // Checks the Python toolkit that commands are offered, on a worker (importing its modules
    // takes a few seconds of the processor). Made with the backend unless the setup leaves it to
    // the app, which asks once its window is up.
    void installToolkit();

    const std::shared_ptr<BrowserLease>& lease() const { return lease_; }
    const std::shared_ptr<TaskRunner>& runner() const { return runner_; }
    const std::shared_ptr<BrowsingComputer>& browsing() const { return browsing_; }

    struct CreateKey;
    LocalBackend(const CreateKey&, Setup setup);

  private:
    struct Parts;
    std::optional<std::string> note(const Uuid& task, const std::optional<Url>& folder);
    void spawn(std::function<void(std::stop_token)> work);

    Setup setup_;
    std::shared_ptr<BrowserLease> lease_;
    std::shared_ptr<BrowsingComputer> browsing_;
    std::shared_ptr<PlannerFactory> makePlanner_;
    std::shared_ptr<Parts> parts_;
    std::shared_ptr<TaskRunner> runner_;
    bool checks_ = false;
    std::filesystem::path support_;
    std::mutex jobsMutex_;
    std::vector<std::jthread> jobs_;  // last: joined before the rest goes
};

}  // namespace tovin
