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

#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinMac/Store/LiveText.h"
#include "TovinMac/Store/SidebarItem.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

class SerialQueue;
class TaskBackend;

// The first sentence of a done task's status, as it is said aloud: the status cut at its first
// full stop, with the stop; the whole status when no piece is left.
std::string doneSentence(std::string_view status);

// The app's one model object. It mirrors the back end's tasks: live text (draft, thinking) is
// applied at once, every other change is gathered for 40 ms and then put into `tasks`, newest
// copy per task, in the order the tasks first arrived. It puts back the journal's tasks at launch
// and marks the end of a task (a usage event, and the done sentence said aloud).
//
// Threads: the main thread only (the executor's). A listener thread reads the back end's update
// stream and posts each snapshot to the main thread; the destructor stops it, and snapshots
// posted after the store is gone do nothing.
class PrototypeStore {
  public:
    // What the store needs of the rest of the app; every member may be left empty.
    struct Services {
        std::shared_ptr<TaskBackend> backend;  // none: sample-data mode
        std::shared_ptr<MainExecutor> main;
        std::function<Date()> now;
        // Removes the task folders of every task not in the set. Called on the main thread with
        // the store's own copy of the set; the app's wiring hands the work to a background thread.
        std::function<void(std::set<Uuid> keeping)> removeOrphans;
        // Told of each task that has just ended (the "task" usage event).
        std::function<void(const TovinTask&)> recordTask;
        // Says a short sentence aloud, cutting off the one being said.
        std::function<void(const std::string&)> say;
        // Opens a web address in the person's browser (xdg-open in the app).
        std::function<void(const Url&)> openAddress;
    };

    // How long changes other than live text are gathered.
    static constexpr Clock::Duration gatherFor = std::chrono::milliseconds(40);

    enum class Field { tasks, live, selection, restoring, takenOver };
    using Token = ObserverList<>::Token;

    PrototypeStore(std::vector<TovinTask> tasks, std::vector<Routine> routines, Services services);
    ~PrototypeStore();
    PrototypeStore(const PrototypeStore&) = delete;
    PrototypeStore& operator=(const PrototypeStore&) = delete;

    const std::vector<TovinTask>& tasks() const { return tasks_; }
    const std::vector<Routine>& routines() const { return routines_; }
    const std::map<Uuid, LiveText>& live() const { return live_; }
    const std::optional<SidebarItem>& selection() const { return selection_; }
    void setSelection(std::optional<SidebarItem> selection);
    bool restoring() const { return restoring_; }
    void setRestoring(bool restoring);
    const TaskMarks& marks() const { return marks_; }
    void setMarks(TaskMarks marks) { marks_ = std::move(marks); }
    bool spokenReplies() const { return spokenReplies_; }
    void setSpokenReplies(bool on) { spokenReplies_ = on; }
    const std::set<Uuid>& deleted() const { return deleted_; }
    const std::map<Uuid, TovinTask>& pending() const { return pending_; }

    // The first task that needs the person, else the first running one.
    std::optional<TovinTask> activeTask() const;
    std::optional<TovinTask> task(const Uuid& id) const;
    std::optional<Uuid> selectedTaskID() const;

    // Puts back the tasks the back end read from its journal. `readWhole` is false when the
    // journal could not be read in full: then no task files are removed, since records still
    // waiting in the journal's backup would lose theirs.
    void restore(const std::vector<TovinTask>& journal, bool readWhole = true);

    // A task this store started whose first snapshot may not have come yet.
    void noteStarted(const Uuid& id) { started_.insert(id); }

    // ---- Task actions. Each edits the store's copy first; the back-end request then leaves on
    // one queue off the main thread, so requests leave in the order of the actions.

    // Stops the task: locally at once (stopped, "Stopped", no help, every step not done failed),
    // then in the back end.
    void stop(const Uuid& id);
    // Stops every unfinished task: those listed, those whose snapshot is still gathered, and those
    // this store started whose first snapshot has not come yet.
    void stopAll();
    // Removes the task from the store at once and from the back end (stops it, without one).
    void deleteTask(const Uuid& id);
    // The person takes the task's computer over; an address the back end gives back is opened
    // when it is a web address (http or https) and dropped otherwise.
    void takeOver(const Uuid& id);
    void handBack(const Uuid& id);
    const std::set<Uuid>& takenOver() const { return takenOver_; }

    // Waits until every back-end request sent so far has left (for tests and for shutdown).
    void settleRequests();

    // Told after the field changed, by the store's change rule.
    [[nodiscard]] Token observe(Field field, std::function<void()> observer);

    // One snapshot from the update stream (the listener posts these; tests may call it).
    void receive(const TovinTask& snapshot);

  private:
    void flush();
    void upsert(const TovinTask& snapshot);
    TovinTask named(TovinTask task) const;
    static bool onlyLive(const TovinTask& incoming, const TovinTask& stored);
    void changed(Field field);
    // The store's own edit of its copy of a task; tells the observers of `tasks` on a change.
    void update(const Uuid& id, const std::function<void(TovinTask&)>& edit);
    void send(std::function<void(TaskBackend&)> request);
    void openTakeOverAddress(const Uuid& id, const Url& address);

    Services services_;
    std::vector<TovinTask> tasks_;
    std::vector<Routine> routines_;
    std::map<Uuid, LiveText> live_;
    std::optional<SidebarItem> selection_;
    bool restoring_ = false;
    TaskMarks marks_;
    bool spokenReplies_ = false;
    std::set<Uuid> deleted_;
    std::map<Uuid, TovinTask> pending_;
    std::vector<Uuid> pendingOrder_;
    bool flushing_ = false;
    std::set<Uuid> started_;
    std::set<Uuid> takenOver_;
    Date launched_;
    std::map<Field, ObserverList<>> observers_;
    // Shared with every posted closure; reset by the destructor so late closures do nothing.
    std::shared_ptr<PrototypeStore*> alive_;
    std::unique_ptr<SerialQueue> requests_;
    std::jthread listener_;
};

}  // namespace tovin
