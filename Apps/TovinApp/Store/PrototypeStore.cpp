#include "TovinApp/Store/PrototypeStore.h"

#include <algorithm>
#include <filesystem>

#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Memory/MemoryFacts.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/MockEngine.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

bool isFinished(TaskState state) {
    return state == TaskState::done || state == TaskState::failed || state == TaskState::stopped;
}

TovinTask withoutLiveText(TovinTask task) {
    task.draft.reset();
    task.thinking.reset();
    return task;
}

}  // namespace

std::string doneSentence(std::string_view status) {
    std::size_t start = 0;
    while (start <= status.size()) {
        const std::size_t stop = status.find('.', start);
        const std::string_view piece = status.substr(
            start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (!piece.empty()) {
            return std::string(piece) + ".";
        }
        if (stop == std::string_view::npos) {
            break;
        }
        start = stop + 1;
    }
    return std::string(status);
}

PrototypeStore::PrototypeStore(std::vector<TovinTask> tasks, std::vector<Routine> routines,
                               Services services)
    : services_(std::move(services)),
      taskAssistants_(services_.defaults ? services_.defaults : UserDefaults::standard()),
      routines_(std::move(routines)),
      settings_(sampleSettings()),
      alive_(std::make_shared<PrototypeStore*>(this)) {
    if (!services_.now) {
        services_.now = &Date::now;
    }
    tasks_.reserve(tasks.size());
    for (TovinTask& task : tasks) {
        const Uuid id = task.id();
        tasks_.emplace_back(task);
        whole_.insert_or_assign(id, std::move(task));
    }
    launched_ = services_.now();
    if (!services_.memory) {
        memories_ = sampleMemories();
    }
    if (!services_.backend) {
        return;
    }
    requests_ = std::make_unique<SerialQueue>();
    signIns_ = std::make_unique<SerialQueue>();
    warmUps_ = std::make_unique<SerialQueue>();
    if (!services_.main) {
        return;
    }
    // The listener holds the back end, the executor and a weak view of the store; each snapshot
    // reaches the store on the main thread, in the order the stream gave them.
    listener_ = std::jthread([backend = services_.backend, main = services_.main,
                              alive = std::weak_ptr<PrototypeStore*>(alive_),
                              stream = services_.backend->updates()](std::stop_token stop) mutable {
        try {
            while (auto snapshot = stream.next(stop)) {
                main->post([alive, task = std::move(*snapshot)]() mutable {
                    if (const auto store = alive.lock(); store && *store != nullptr) {
                        (*store)->receive(std::move(task));
                    }
                });
            }
        } catch (const Cancelled&) {
            // The store is going away.
        }
    });
}

PrototypeStore::~PrototypeStore() {
    *alive_ = nullptr;
    alive_.reset();
    if (listener_.joinable()) {
        listener_.request_stop();
        listener_.join();
    }
    // Each queue's destructor sends what is still queued, then ends.
    requests_.reset();
    signIns_.reset();
    warmUps_.reset();
}

void PrototypeStore::postBack(const std::shared_ptr<MainExecutor>& main,
                              std::weak_ptr<PrototypeStore*> alive,
                              std::function<void(PrototypeStore&)> work) {
    if (!main) {
        return;
    }
    main->post([alive = std::move(alive), work = std::move(work)] {
        if (const auto store = alive.lock(); store && *store != nullptr) {
            work(**store);
        }
    });
}

// "a/b" and "a/./b/" name one folder.
std::string PrototypeStore::folderKey(const Url& folder) {
    std::string key = std::filesystem::path(folder.filePath()).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

void PrototypeStore::later(std::function<void(PrototypeStore&)> work) {
    postBack(services_.main, alive_, std::move(work));
}

void PrototypeStore::settleRequests() {
    for (const auto* queue : {&requests_, &signIns_, &warmUps_, &routineSaves_, &memoryCalls_}) {
        if (*queue) {
            (*queue)->submit([] {}).wait();
        }
    }
}

void PrototypeStore::setSelection(std::optional<SidebarItem> selection) {
    if (selection != selection_) {
        selection_ = std::move(selection);
        changed(Field::selection);
    }
}

void PrototypeStore::setRestoring(bool restoring) {
    if (restoring != restoring_) {
        restoring_ = restoring;
        changed(Field::restoring);
    }
}

namespace {

// Whole-value assignment under the store's rule: observers hear of real changes only.
template <class T>
bool assignIfChanged(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

}  // namespace

#define TOVIN_STORE_SETTER(Name, Type, member, field)    \
    void PrototypeStore::Name(Type value) {              \
        if (assignIfChanged(member, std::move(value))) { \
            changed(Field::field);                       \
        }                                                \
    }

TOVIN_STORE_SETTER(setNextSpecialist, std::optional<Uuid>, nextSpecialist_, nextSpecialist)
TOVIN_STORE_SETTER(setMemories, std::vector<MemoryItem>, memories_, memories)
TOVIN_STORE_SETTER(setVisibleApproval, std::optional<Uuid>, visibleApproval_, visibleApproval)
TOVIN_STORE_SETTER(setKeyVersion, int, keyVersion_, keyVersion)
TOVIN_STORE_SETTER(setMemoryDraft, std::optional<std::string>, memoryDraft_, memoryDraft)
TOVIN_STORE_SETTER(setSettingsPart, std::optional<SettingsPart>, settingsPart_, settingsPart)
TOVIN_STORE_SETTER(setSavesRoutines, bool, savesRoutines_, saving)
TOVIN_STORE_SETTER(setSavesProjects, bool, savesProjects_, saving)
TOVIN_STORE_SETTER(setSavesSettings, bool, savesSettings_, saving)

#undef TOVIN_STORE_SETTER

void PrototypeStore::setProjectSheet(std::optional<ProjectSheet> sheet) {
    projectSheet_ = std::move(sheet);
    changed(Field::projectSheet);
}

void PrototypeStore::openSettings(SettingsPart part) {
    setSettingsPart(part);
    setSelection(SidebarItem{SidebarItem::Kind::settings, std::nullopt});
}

std::set<Uuid> PrototypeStore::runners() const {
    std::set<Uuid> ids;
    for (const auto& [id, run] : runners_) {
        ids.insert(id);
    }
    return ids;
}

std::optional<TovinTask> PrototypeStore::activeTask() const {
    for (const TaskState wanted : {TaskState::needsYou, TaskState::running}) {
        for (const TaskEntry& each : tasks_) {
            if (each.state == wanted) {
                return task(each.id());
            }
        }
    }
    return std::nullopt;
}

std::optional<TovinTask> PrototypeStore::task(const Uuid& id) const {
    const TovinTask* stored = storedTask(id);
    return stored != nullptr ? std::optional<TovinTask>(*stored) : std::nullopt;
}

const TovinTask* PrototypeStore::storedTask(const Uuid& id) const {
    if (const auto held = whole_.find(id); held != whole_.end()) {
        return &held->second;
    }
    if (!services_.readTask || entry(id) == nullptr) {
        return nullptr;
    }
    std::optional<TovinTask> stored = services_.readTask(id);
    if (!stored || stored->id() != id) {
        return nullptr;
    }
    // Held again until a later change of the tasks lets go of it: whoever asked reads it in place.
    return &whole_.insert_or_assign(id, withoutLiveText(named(std::move(*stored)))).first->second;
}

const TaskEntry* PrototypeStore::entry(const Uuid& id) const {
    const auto found = std::find_if(tasks_.begin(), tasks_.end(),
                                    [&](const TaskEntry& each) { return each.id() == id; });
    return found != tasks_.end() ? &*found : nullptr;
}

void PrototypeStore::put(TovinTask task) {
    const Uuid id = task.id();
    const auto listed = std::find_if(tasks_.begin(), tasks_.end(),
                                     [&](const TaskEntry& each) { return each.id() == id; });
    if (listed != tasks_.end()) {
        *listed = TaskEntry(task);
    } else {
        tasks_.emplace_back(task);
    }
    whole_.insert_or_assign(id, std::move(task));
}

bool PrototypeStore::letGo() {
    if (!services_.readTask) {
        return false;
    }
    const std::optional<Uuid> shown = selectedTaskID();
    return std::erase_if(whole_, [&](const auto& held) {
               const auto& [id, task] = held;
               return isFinished(task.state) && id != shown && !live_.contains(id) &&
                      !pending_.contains(id) && !takenOver_.contains(id) && !runners_.contains(id);
           }) > 0;
}

std::optional<Uuid> PrototypeStore::selectedTaskID() const {
    if (selection_ && selection_->kind == SidebarItem::Kind::task) {
        return selection_->id;
    }
    return std::nullopt;
}

PrototypeStore::Token PrototypeStore::observe(Field field, std::function<void()> observer) {
    return observers_[field].add(std::move(observer));
}

void PrototypeStore::changed(Field field) {
    if (field == Field::tasks) {
        toldTasks_ = true;
    }
    const auto found = observers_.find(field);
    if (found != observers_.end()) {
        found->second.notify();
    }
}

bool PrototypeStore::onlyLive(const TovinTask& incoming, const TovinTask& stored) {
    // Field by field rather than on a copy without the live text: this runs for every piece of
    // text a model writes, and a long task's copy costs more than the comparison. Every field of
    // the record but `draft` and `thinking` takes part.
    return incoming.id() == stored.id() && incoming.state == stored.state &&
           incoming.status == stored.status && incoming.title == stored.title &&
           incoming.request == stored.request && incoming.created == stored.created &&
           incoming.worked == stored.worked && incoming.runStarted == stored.runStarted &&
           incoming.help == stored.help && incoming.folder == stored.folder &&
           incoming.attachments == stored.attachments && incoming.results == stored.results &&
           incoming.plan == stored.plan && incoming.receipt == stored.receipt &&
           incoming.usage == stored.usage && incoming.context == stored.context &&
           incoming.log == stored.log && incoming.steps == stored.steps && !stored.draft &&
           !stored.thinking;
}

TovinTask PrototypeStore::named(TovinTask task) const {
    const auto title = marks_.titles.find(task.id());
    if (title != marks_.titles.end() && title->second != task.title) {
        task.title = title->second;
    }
    return task;
}

void PrototypeStore::receive(TovinTask snapshot) {
    if (deleted_.contains(snapshot.id())) {
        return;
    }
    if (demo_ && snapshot.state == TaskState::failed && snapshot.status == MockEngine::noScript) {
        snapshot.status = demoNoScript;
        if (snapshot.log) {
            for (LogLine& line : *snapshot.log) {
                if (const auto at = line.text.find(MockEngine::noScript); at != std::string::npos) {
                    line.text.replace(at, MockEngine::noScript.size(), demoNoScript);
                }
            }
        }
    }
    const auto stored = whole_.find(snapshot.id());
    if (stored != whole_.end() && onlyLive(snapshot, stored->second)) {
        // The stored copy stays as it is: only the live text moves.
        applyLive(snapshot);
        return;
    }
    if (!pending_.contains(snapshot.id())) {
        pendingOrder_.push_back(snapshot.id());
    }
    const Uuid id = snapshot.id();
    pending_.insert_or_assign(id, std::move(snapshot));
    if (!flushing_ && services_.main) {
        flushing_ = true;
        services_.main->postAfter(gatherFor, [alive = std::weak_ptr<PrototypeStore*>(alive_)] {
            if (const auto store = alive.lock(); store && *store != nullptr) {
                (*store)->flush();
            }
        });
    }
}

void PrototypeStore::flush() {
    flushing_ = false;
    toldTasks_ = false;
    // Before the snapshots go in: a task that ends now is let go of at the next change, once the
    // views have read it whole.
    const bool letGone = letGo();
    const std::vector<Uuid> order = std::exchange(pendingOrder_, {});
    for (const Uuid& id : order) {
        const auto gathered = pending_.find(id);
        if (gathered == pending_.end()) {
            continue;
        }
        TovinTask snapshot = std::move(gathered->second);
        pending_.erase(gathered);
        upsert(std::move(snapshot));
    }
    if (letGone && !toldTasks_) {
        changed(Field::tasks);
    }
}

void PrototypeStore::upsert(TovinTask snapshot) {
    applyLive(snapshot);
    finishUpsert(std::move(snapshot));
}

void PrototypeStore::applyLive(TovinTask& snapshot) {
    // Taken out of the snapshot, which keeps no live text: a long draft is not copied again.
    LiveText text{std::move(snapshot.draft), std::move(snapshot.thinking)};
    snapshot.draft.reset();
    snapshot.thinking.reset();
    const auto entry = live_.find(snapshot.id());
    if (entry == live_.end() || entry->second != text) {
        Trace::count("DraftInApp");
        if (text.isEmpty()) {
            live_.erase(snapshot.id());
        } else {
            live_.insert_or_assign(snapshot.id(), std::move(text));
        }
        changed(Field::live);
    }
}

void PrototypeStore::finishUpsert(TovinTask snapshot) {
    TovinTask copy = withoutLiveText(named(std::move(snapshot)));
    const Uuid id = copy.id();
    const TaskEntry* listed = entry(id);
    if (listed == nullptr) {
        started_.erase(id);
        const bool isNew = copy.created >= launched_;
        put(std::move(copy));
        changed(Field::tasks);
        if (isNew) {
            setSelection(SidebarItem::task(id));
        }
        return;
    }
    const TaskState oldState = listed->state;
    if (!isFinished(oldState) && isFinished(copy.state)) {
        recordTask(copy);
    }
    if (oldState != TaskState::done && copy.state == TaskState::done) {
        speak(doneSentence(copy.status));
    }
    const auto held = whole_.find(id);
    if (held == whole_.end() || held->second != copy) {
        put(std::move(copy));
        changed(Field::tasks);
    }
}

void PrototypeStore::recordTask(const TovinTask& task) {
    if (!services_.recordUsage) {
        return;
    }
    const Specialist specialist = specialists_.specialistOf(task.id());
    std::string label = "custom";
    if (specialist.isTovin()) {
        label = "tovin";
    } else if (const auto preset = Specialist::Preset::named(specialist.role)) {
        label = text::lowercased(preset->role);
    }
    const std::string search(caseName(settings_.assistant.webSearch));
    services_.recordUsage("task", UsageCounts::task(task, label, search));
}

void PrototypeStore::speak(const std::string& text) {
    if (settings_.spokenReplies && services_.say) {
        services_.say(text);
    }
}

void PrototypeStore::restore(const std::vector<TovinTask>& journal, bool readWhole) {
    bool added = false;
    for (const TovinTask& each : journal) {
        if (entry(each.id()) != nullptr || deleted_.contains(each.id())) {
            continue;
        }
        put(named(each));
        added = true;
    }
    if (added) {
        // What the journal gave back is read back when it is shown.
        letGo();
        changed(Field::tasks);
    }
    setRestoring(false);
    // The sweep removes only what deleted tasks left behind, so it runs after every restore, with
    // or without tasks.
    if (!services_.backend || !readWhole || !services_.removeOrphans) {
        return;
    }
    // Tasks still gathered and tasks this store started keep their files too: their records are
    // on their way.
    std::set<Uuid> keeping;
    for (const TaskEntry& each : tasks_) {
        keeping.insert(each.id());
    }
    for (const auto& [id, snapshot] : pending_) {
        keeping.insert(id);
    }
    keeping.insert(started_.begin(), started_.end());
    services_.removeOrphans(std::move(keeping));
}

}  // namespace tovin
