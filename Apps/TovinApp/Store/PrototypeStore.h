#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TovinApp/Store/LiveText.h"
#include "TovinApp/Store/ProjectSheet.h"
#include "TovinApp/Store/SettingsPart.h"
#include "TovinApp/Store/SidebarItem.h"
#include "TovinApp/Store/TaskAssistants.h"
#include "TovinApp/Store/TaskEntry.h"
#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Projects/ProjectList.h"
#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Routines/Schedule.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinCore/Specialists/SpecialistList.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class Database;
class MemoryFacts;
class SerialQueue;
class TaskBackend;
class UserDefaults;

// The first sentence of a done task's status, as it is said aloud: the status cut at its first
// full stop, with the stop; the whole status when no piece is left.
std::string doneSentence(std::string_view status);

// The app's one model object. It mirrors the back end's tasks: live text (draft, thinking) is
// applied at once, every other change is gathered for 40 ms and then put into `tasks`, newest
// copy per task, in the order the tasks first arrived. Every task has a small entry in `tasks`;
// its whole record is held only while it has not ended, is shown (selected), taken over or still
// gathered, and when the store cannot read tasks back (`Services::readTask`). An ended task's
// record is let go of at the next change of the tasks and read back whole through `storedTask`. It
// puts back the journal's tasks at launch and marks the end of a task (a usage event, and the done
// sentence said aloud). Every action of the person on a task goes through it: the store edits its
// own copy first where the action says so, then the back-end request leaves on one queue off the
// main thread, so requests leave in the order of the actions. Made without a back end, it runs on
// sample data and plays a scripted run for each request, on the main executor's clock.
//
// Threads: the main thread only (the executor's). A listener thread reads the back end's update
// stream and posts each snapshot to the main thread; the destructor stops it, and closures
// posted after the store is gone do nothing.
class PrototypeStore {
  public:
    // What the store needs of the rest of the app; every member may be left empty.
    struct Services {
        std::shared_ptr<TaskBackend> backend;  // none: sample-data mode
        std::shared_ptr<MemoryFacts> memory;
        std::shared_ptr<MainExecutor> main;
        std::function<Date()> now;
        // Where the assistant of each task is recorded; none: the standard user defaults.
        std::shared_ptr<UserDefaults> defaults;
        // Removes the files that tasks the person deleted left behind, sparing every task in the
        // set. Called on the main thread with the store's own copy of the set; the app's wiring
        // hands the work to a background thread.
        std::function<void(std::set<Uuid> keeping)> removeOrphans;
        // Hands one usage event to the usage counts (which read their own switch).
        std::function<void(const std::string& name, const UsageCounts::Properties& props)>
            recordUsage;
        // Says a short sentence aloud, cutting off the one being said.
        std::function<void(const std::string&)> say;
        // Opens a web address in the person's browser (xdg-open in the app).
        std::function<void(const Url&)> openAddress;
        // Where projects, specialists, task marks and routines are written back (while their
        // switches are on); none: nowhere.
        std::shared_ptr<Database> database;
        // The person's Documents folder, under which new projects get their folders; none: the
        // desktop's Documents folder (XDG), else ~/Documents.
        std::optional<Url> documents;
        // Asks the person for one folder; none when cancelled. Empty: nothing is ever chosen.
        std::function<std::optional<Url>()> chooseFolder;
        // The computer, for the launch record; none: this one.
        std::optional<ComputerHardware> hardware;
        // The text of /etc/os-release, for the launch record; empty: read from the file.
        std::function<std::string()> osRelease;
        // Reads a task back whole from the back end's store, on the main thread; none when it
        // has no such task. Empty: every task's whole record is held for the store's life.
        std::function<std::optional<TovinTask>(const Uuid&)> readTask;
    };

    // How long a settings change waits for the next before it is written.
    static constexpr Clock::Duration settingsDelay = std::chrono::milliseconds(300);
    // Memories are read again every half second while the memory service is not ready, for as
    // long as its vector store may take to start.
    static constexpr Clock::Duration memoryRetry = std::chrono::milliseconds(500);
    static constexpr int memoryAttempts = 61;

    // How long changes other than live text are gathered.
    static constexpr Clock::Duration gatherFor = std::chrono::milliseconds(40);
    // The pause of each step of a scripted run, and how often it looks whether help came.
    static constexpr Clock::Duration simulatedStep = std::chrono::seconds(2);
    static constexpr Clock::Duration helpPoll = std::chrono::milliseconds(200);
    // The quiet time after a warm-up attempt.
    static constexpr double warmUpQuietSeconds = 60;

    enum class Field {
        tasks,
        live,
        selection,
        restoring,
        takenOver,
        routines,
        projects,
        specialists,
        nextSpecialist,
        marks,
        memories,
        settings,
        visibleApproval,
        keyVersion,
        memoryDraft,
        projectSheet,
        settingsPart,
        runners,
        lastWarmUp,
        appsOff,
        saving
    };
    using Token = ObserverList<>::Token;

    PrototypeStore(std::vector<TovinTask> tasks, std::vector<Routine> routines, Services services);
    ~PrototypeStore();
    PrototypeStore(const PrototypeStore&) = delete;
    PrototypeStore& operator=(const PrototypeStore&) = delete;

    // ---- Observed fields. A setter tells observers only when the value changes; the store's own
    // operations announce every change they make.

    // Every task listed, in the order they first arrived; pointers into it are valid until the
    // tasks next change.
    const std::vector<TaskEntry>& tasks() const { return tasks_; }
    const std::vector<Routine>& routines() const { return routines_; }
    void setRoutines(std::vector<Routine> routines);
    const std::map<Uuid, LiveText>& live() const { return live_; }
    const std::optional<SidebarItem>& selection() const { return selection_; }
    void setSelection(std::optional<SidebarItem> selection);
    bool restoring() const { return restoring_; }
    void setRestoring(bool restoring);
    const TaskMarks& marks() const { return marks_; }
    void setMarks(TaskMarks marks);
    const ProjectList& projects() const { return projects_; }
    void setProjects(ProjectList projects);
    const SpecialistList& specialists() const { return specialists_; }
    void setSpecialists(SpecialistList specialists);
    const std::optional<Uuid>& nextSpecialist() const { return nextSpecialist_; }
    void setNextSpecialist(std::optional<Uuid> id);
    const std::vector<MemoryItem>& memories() const { return memories_; }
    void setMemories(std::vector<MemoryItem> memories);
    const TovinSettings& settings() const { return settings_; }
    void setSettings(TovinSettings settings);
    const std::optional<Uuid>& visibleApproval() const { return visibleApproval_; }
    void setVisibleApproval(std::optional<Uuid> id);
    int keyVersion() const { return keyVersion_; }
    void setKeyVersion(int version);
    const std::optional<std::string>& memoryDraft() const { return memoryDraft_; }
    void setMemoryDraft(std::optional<std::string> draft);
    // Has no equality: every assignment is told.
    const std::optional<ProjectSheet>& projectSheet() const { return projectSheet_; }
    void setProjectSheet(std::optional<ProjectSheet> sheet);
    const std::optional<SettingsPart>& settingsPart() const { return settingsPart_; }
    void setSettingsPart(std::optional<SettingsPart> part);
    bool savesRoutines() const { return savesRoutines_; }
    void setSavesRoutines(bool on);
    bool savesProjects() const { return savesProjects_; }
    void setSavesProjects(bool on);
    bool savesSettings() const { return savesSettings_; }
    void setSavesSettings(bool on);
    // The demo: a request that no script answers ends with the scripts' note to the planner;
    // the person reads instead where the requests that work are.
    bool demo() const { return demo_; }
    void setDemo(bool on) { demo_ = on; }
    static constexpr std::string_view demoNoScript =
        "This demo has no script for that request. Try one of the requests in the README.";
    // Scripted replies think for every task ("mock"): no assistant needs setting up, and the
    // composer's chip names the scripts.
    bool scripted() const { return scripted_; }
    void setScripted(bool on) { scripted_ = on; }
    // Whether a script answers `request` as a task of its own. The scripts answer a task by its
    // request, never a follow-up (which hands the run the earlier conversation): words on an
    // ended task's page that a script answers are a new request, and start a new task.
    void setScriptAnswers(std::function<bool(std::string_view request)> answers) {
        scriptAnswers_ = std::move(answers);
    }
    static constexpr std::string_view scriptedName = "Scripted replies";
    const std::optional<Date>& lastWarmUp() const { return lastWarmUp_; }
    const std::set<Uuid>& deleted() const { return deleted_; }
    const std::map<Uuid, TovinTask>& pending() const { return pending_; }
    const std::set<Uuid>& takenOver() const { return takenOver_; }
    // The tasks with a scripted run (sample-data mode), whether or not it still plays.
    std::set<Uuid> runners() const;

    bool hasBackend() const { return services_.backend != nullptr; }
    // The back end itself, for the one view that asks it directly (a task's live screen).
    const std::shared_ptr<TaskBackend>& backend() const { return services_.backend; }
    // The executor the store runs on, for views that keep time with it (none in some tests).
    const std::shared_ptr<MainExecutor>& mainExecutor() const { return services_.main; }
    // Empty once the store is gone: for work that comes back to it later on the main thread.
    std::weak_ptr<PrototypeStore*> lifetime() const { return alive_; }
    // Runs `work` on `main` if the store `alive` names still exists then (nothing without an
    // executor); from any thread, with `alive` taken from `lifetime()` on the main thread.
    static void postBack(const std::shared_ptr<MainExecutor>& main,
                         std::weak_ptr<PrototypeStore*> alive,
                         std::function<void(PrototypeStore&)> work);
    // What makes two folders one: the normalised path without trailing slashes.
    static std::string folderKey(const Url& folder);
    bool hasMemory() const { return services_.memory != nullptr; }
    TaskAssistants& taskAssistants() { return taskAssistants_; }

    // The first task that needs the person, else the first running one.
    std::optional<TovinTask> activeTask() const;
    // A copy of the whole task (read back when the store let go of it).
    std::optional<TovinTask> task(const Uuid& id) const;
    // The store's own copy of task `id`, read in place (a whole reply in its status is not copied);
    // an ended task the store let go of is read back and held again. Null when the store lists no
    // such task, or it could not be read back. Valid until the tasks next change.
    const TovinTask* storedTask(const Uuid& id) const;
    // The entry of task `id`; null when the store lists none. Valid until the tasks next change.
    const TaskEntry* entry(const Uuid& id) const;
    // Whether the store holds the whole record of task `id` now (without reading it back).
    bool holdsWhole(const Uuid& id) const { return whole_.contains(id); }
    std::optional<Uuid> selectedTaskID() const;
    bool isPinned(const Uuid& id) const { return marks_.pinned.contains(id); }
    bool isArchived(const Uuid& id) const { return marks_.archived.contains(id); }
    // The specialist the task works with, else the default one.
    Specialist specialist(const Uuid& task) const { return specialists_.specialistOf(task); }
    std::optional<Project> project(const Uuid& task) const { return projects_.project(task); }
    // Shows the settings page at one part (opens no window).
    void openSettings(SettingsPart part);

    // Puts back the tasks the back end read from its journal, then has the files that deleted
    // tasks left behind removed (`removeOrphans`, told the tasks this store knows). `readWhole` is
    // false when the journal could not be read in full: then no task files are removed at all.
    void restore(const std::vector<TovinTask>& journal, bool readWhole = true);

    // A task this store started whose first snapshot may not have come yet.
    void noteStarted(const Uuid& id) { started_.insert(id); }

    // The start-up's sample build points the sample tasks at the launch's "sampleFolder".
    void setTaskFolder(const Uuid& id, const Url& folder) {
        update(id, [&](TovinTask& task) { task.folder = folder; });
    }

    // Writes a settings change still waiting for its delayed save; nothing when none waits.
    void saveSettingsNow();
    bool settingsSavePending() const { return settingsSavePending_; }

    // ---- Projects, specialists and routines (written back while their switches are on).

    // A blank name is "New Project"; no folder: one of its name under Documents. The folder is
    // made (a failure leaves the project without it).
    Project createProject(const std::string& name, const std::optional<Url>& folder = std::nullopt);
    // The project of a folder the person chooses: the one that already uses it, else a new one
    // named after it; none when the person cancels.
    std::optional<Project> projectFromFolder();
    // Asks the person for one folder (the app's chooser); none when cancelled.
    std::optional<Url> chooseFolder() const;
    // The Documents folder under which new projects get their folders.
    Url documentsFolder() const;
    // Its tasks stay (in no project), and so does its folder.
    void deleteProject(const Uuid& id);
    void addSpecialist(const Specialist& specialist);
    // A permission taken away stops the specialist's unfinished tasks.
    void updateSpecialist(const Specialist& specialist);
    void deleteSpecialist(const Uuid& id);
    // A routine of the task's request, first running one schedule step from now.
    void addRoutine(const Uuid& fromTask, Schedule schedule);
    void addRoutine(const std::string& request, Schedule schedule, Date nextRun);
    void updateRoutine(const Routine& routine);
    void deleteRoutine(const Uuid& id);

    // ---- Memories: the service is called off the main thread; results come back to it.

    // Reads the facts, retrying while the service is not ready (`memoryAttempts`).
    void loadMemories();
    // A blank text adds nothing.
    void remember(const std::string& text);
    // After an edit of `memories` in place; an item edited to blank is forgotten.
    void saveMemory(const MemoryItem& item);
    void forget(const std::set<Uuid>& ids);

    // The one usage event per launch describing the computer and the assistant choice.
    void recordLaunch();
    UsageCounts::Properties launchProperties() const;
    // "12", "24.04": the major and minor number of VERSION_ID in os-release text.
    static std::string systemVersion(std::string_view osRelease);

    // ---- Task actions.

    // Starts a task. The project's folder wins over `folder`; the specialist is the one given,
    // else the next one chosen, else the default. With a back end the task is listed when the
    // back end publishes it; on sample data it is made, listed and selected at once.
    void start(const std::string& request, const std::vector<Url>& attachments = {},
               const std::optional<Url>& folder = std::nullopt,
               const std::optional<Uuid>& project = std::nullopt,
               const std::optional<Uuid>& specialist = std::nullopt);
    // The person's words to an ended task: a new task when the assistant changed since the task
    // started or a script answers the words as a request of their own, else a follow-up.
    void reply(const Uuid& id, const std::string& text, const std::vector<Url>& attachments = {});
    void followUp(const Uuid& id, const std::string& text, const std::vector<Url>& attachments = {},
                  const std::optional<Url>& folder = std::nullopt);
    // Stops the task: locally at once (stopped, "Stopped", no help, every step not done failed),
    // then in the back end; on sample data its scripted run ends.
    void stop(const Uuid& id);
    // Stops every unfinished task: those listed, those whose snapshot is still gathered, and those
    // this store started whose first snapshot has not come yet.
    void stopAll();
    void retry(const Uuid& id);
    void resume(const Uuid& id);
    // Removes the task from the store at once and from the back end (stops it, without one).
    void deleteTask(const Uuid& id);
    void rename(const Uuid& id, const std::string& title);
    void setPinned(const Uuid& id, bool on);
    void setArchived(const Uuid& id, bool on);
    // The person began to type: warms a local assistant up, at most once a minute and never
    // while a task runs.
    void startedWriting();
    bool assistantChanged(const Uuid& id) const;

    // ---- Help, approvals and take-over.

    // Approves what the task waits for. The answer carries the id of the approval card the
    // store's copy shows (with `approval`, only while that is the one), and the back end settles
    // only that approval, so a click on a card that has gone answers nothing. A spoken yes counts
    // only while the task's card is on screen (`visibleApproval`), read after this call returns.
    void approve(const Uuid& id, bool byVoice = false,
                 const std::optional<Uuid>& approval = std::nullopt);
    void decline(const Uuid& id, const std::optional<Uuid>& approval = std::nullopt);
    // The answer to a question (or a connect card's outcome); blank answers do nothing.
    void answer(const Uuid& id, const std::string& question, const std::string& text);
    // The task may go on (the person did what it asked).
    void resolveHelp(const Uuid& id);
    // Passes the credentials on; the store keeps neither. `done`, when given, learns on the main
    // thread how the sign-in went (while the store lives); without a back end it is signed in.
    using SignedIn = std::function<void(TaskBackend::SignIn)>;
    void signIn(const Uuid& id, const std::string& username, const std::string& password,
                SignedIn done = nullptr);
    // The person will not sign in: the help request ends declined and the task goes on without.
    void declineSignIn(const Uuid& id);
    // Words for an unfinished task; blank words do nothing. Acknowledged aloud when spoken replies
    // are on.
    void steer(const Uuid& id, const std::string& text);
    // The person takes the task's computer over; an address the back end gives back is opened
    // when it is a web address (http or https) and dropped otherwise.
    void takeOver(const Uuid& id);
    void handBack(const Uuid& id);
    // The agent's browser minimised (`away`) or shown again behind Tovin's window (BrowserAway).
    void keepBrowserAway(bool away);
    // The connected apps switched off for a task, or (no id) for the next task to start.
    std::set<std::string> appsOff(const std::optional<Uuid>& id) const;
    void setApp(const std::string& name, bool on, const std::optional<Uuid>& id);

    // Waits until every back-end request sent so far has left (for tests and for shutdown).
    void settleRequests();

    // Told after the field changed, by the store's change rule.
    [[nodiscard]] Token observe(Field field, std::function<void()> observer);

    // One snapshot from the update stream (the listener posts these; tests may call it).
    // Takes the snapshot over: a long task (a whole reply in its status) is not copied again.
    void receive(TovinTask snapshot);

    // ---- Sample data (made once per process, on first use).

    static const std::vector<TovinTask>& sampleTasks();
    static std::vector<TovinTask> samplePageTask();
    static const std::vector<MemoryItem>& sampleMemories();
    static const std::vector<Routine>& sampleRoutines();
    static TovinSettings sampleSettings();
    // The title of a simulated task: the first six words, with "…" when that is shorter.
    static std::string title(const std::string& request);
    // The first of the sample company names that the text holds, in any case.
    static std::optional<std::string> site(std::string_view text);

  private:
    // One scripted run of the sample-data mode; a stop cancels it.
    struct Run {
        Uuid id;
        std::string site;
        bool cancelled = false;
    };

    void flush();
    void upsert(TovinTask snapshot);
    // Takes the snapshot's live text over into live_.
    void applyLive(TovinTask& snapshot);
    void finishUpsert(TovinTask snapshot);
    // Puts `task` in as the whole record and the entry of a listed task.
    void put(TovinTask task);
    // Lets go of the whole records of ended tasks nobody shows, when they can be read back;
    // whether it let go of any. Called only where the tasks are then told of a change.
    bool letGo();
    TovinTask named(TovinTask task) const;
    static bool onlyLive(const TovinTask& incoming, const TovinTask& stored);
    void recordTask(const TovinTask& task);
    void changed(Field field);
    // The store's own edit of its copy of a task; tells the observers of `tasks` on a change.
    void update(const Uuid& id, const std::function<void(TovinTask&)>& edit);
    void send(std::function<void(TaskBackend&)> request);
    // Runs `work` on the main thread if the store still exists then.
    void later(std::function<void(PrototypeStore&)> work);
    void openTakeOverAddress(const Uuid& id, const Url& address);
    TaskStep newStep(std::string text, TaskStep::Sender sender) const;
    // The help of the store's copy is the approval (when one is named).
    // The id of the approval card the store shows for the task (only when it is `approval`,
    // when one is given); nothing when it shows none.
    std::optional<Uuid> shownApproval(const Uuid& id, const std::optional<Uuid>& approval) const;
    void answerLocally(const Uuid& id, bool approved);
    void speak(const std::string& text);
    void saveSettingsSoon();
    void writeSettings();
    void saveRoutines();
    void writeMemory(std::function<void(MemoryFacts&)> write);
    void readMemories(int attempt);

    // Scripted runs of the sample-data mode.
    Uuid simulate(const std::string& request);
    void simulate(const Uuid& id);
    void runScript(const std::shared_ptr<Run>& run, int stage);
    void step(const std::shared_ptr<Run>& run, const std::string& status, const std::string& text,
              int next);
    void waitForHelp(const std::shared_ptr<Run>& run, int next);
    void pollHelp(const std::shared_ptr<Run>& run, int next);

    Services services_;
    TaskAssistants taskAssistants_;
    std::vector<TaskEntry> tasks_;
    // The whole records held, by id (node-based: `storedTask` hands out pointers into it, and
    // reads a task back into it from const members).
    mutable std::map<Uuid, TovinTask> whole_;
    // Whether the tasks were told of a change since the flush began.
    bool toldTasks_ = false;
    std::vector<Routine> routines_;
    bool savesRoutines_ = false;
    std::map<Uuid, LiveText> live_;
    std::optional<SidebarItem> selection_;
    bool restoring_ = false;
    ProjectList projects_;
    bool savesProjects_ = false;
    SpecialistList specialists_;
    std::optional<Uuid> nextSpecialist_;
    TaskMarks marks_;
    std::optional<std::string> memoryDraft_;
    std::optional<ProjectSheet> projectSheet_;
    std::optional<SettingsPart> settingsPart_;
    int keyVersion_ = 0;
    std::optional<Uuid> visibleApproval_;
    std::vector<MemoryItem> memories_;
    TovinSettings settings_;
    bool savesSettings_ = false;
    bool demo_ = false;
    bool scripted_ = false;
    std::function<bool(std::string_view)> scriptAnswers_;
    bool settingsSavePending_ = false;
    MainExecutor::Delayed settingsSave_;
    std::map<Uuid, std::shared_ptr<Run>> runners_;
    std::set<Uuid> deleted_;
    std::map<Uuid, TovinTask> pending_;
    std::vector<Uuid> pendingOrder_;
    bool flushing_ = false;
    std::optional<Date> lastWarmUp_;
    std::map<std::string, std::set<std::string>> appsOffByTask_;
    std::set<Uuid> started_;
    std::set<Uuid> takenOver_;
    Date launched_;
    std::map<Field, ObserverList<>> observers_;
    // Shared with every posted closure; reset by the destructor so late closures do nothing.
    std::shared_ptr<PrototypeStore*> alive_;
    std::unique_ptr<SerialQueue> requests_;
    // Sign-in types into the screen and the warm-up loads a model: both leave apart from the
    // ordered requests so they hold nothing up.
    std::unique_ptr<SerialQueue> signIns_;
    std::unique_ptr<SerialQueue> warmUps_;
    // Routine saves in change order, so the newest list is the last written; memory calls.
    std::unique_ptr<SerialQueue> routineSaves_;
    std::unique_ptr<SerialQueue> memoryCalls_;
    std::jthread listener_;
};

}  // namespace tovin
