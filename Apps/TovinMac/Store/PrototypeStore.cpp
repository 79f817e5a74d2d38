#include "TovinMac/Store/PrototypeStore.h"

#include <algorithm>

#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Json/Codec.h"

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
      tasks_(std::move(tasks)),
      routines_(std::move(routines)),
      alive_(std::make_shared<PrototypeStore*>(this)) {
    if (!services_.now) {
        services_.now = &Date::now;
    }
    launched_ = services_.now();
    if (!services_.backend) {
        return;
    }
    requests_ = std::make_unique<SerialQueue>();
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
                main->post([alive, task = std::move(*snapshot)] {
                    if (const auto store = alive.lock(); store && *store != nullptr) {
                        (*store)->receive(task);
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
    // The queue's destructor sends what is still queued, then ends.
    requests_.reset();
}

void PrototypeStore::send(std::function<void(TaskBackend&)> request) {
    if (!requests_) {
        return;
    }
    requests_->submit(
        [backend = services_.backend, request = std::move(request)] { request(*backend); });
}

void PrototypeStore::settleRequests() {
    if (requests_) {
        requests_->submit([] {}).wait();
    }
}

void PrototypeStore::update(const Uuid& id, const std::function<void(TovinTask&)>& edit) {
    for (TovinTask& each : tasks_) {
        if (each.id() != id) {
            continue;
        }
        TovinTask edited = each;
        edit(edited);
        if (edited != each) {
            each = std::move(edited);
            changed(Field::tasks);
        }
        return;
    }
}

void PrototypeStore::stop(const Uuid& id) {
    update(id, [](TovinTask& task) {
        task.state = TaskState::stopped;
        task.status = "Stopped";
        task.help.reset();
        for (TaskStep& step : task.steps) {
            if (step.status != TaskStep::Status::done) {
                step.status = TaskStep::Status::failed;
            }
        }
    });
    send([id](TaskBackend& backend) { backend.stop(id); });
}

void PrototypeStore::stopAll() {
    std::vector<Uuid> unfinished;
    const auto note = [&](const Uuid& id) {
        if (std::find(unfinished.begin(), unfinished.end(), id) == unfinished.end()) {
            unfinished.push_back(id);
        }
    };
    for (const TovinTask& each : tasks_) {
        if (!isFinished(each.state)) {
            note(each.id());
        }
    }
    // A task just started may not be listed yet; a spoken "stop" must reach it too.
    for (const Uuid& id : pendingOrder_) {
        const auto gathered = pending_.find(id);
        if (gathered != pending_.end() && !isFinished(gathered->second.state)) {
            note(id);
        }
    }
    for (const Uuid& id : started_) {
        if (!task(id) && !pending_.contains(id)) {
            note(id);
        }
    }
    for (const Uuid& id : unfinished) {
        stop(id);
    }
}

void PrototypeStore::takeOver(const Uuid& id) {
    takenOver_.insert(id);
    changed(Field::takenOver);
    if (!requests_ || !services_.main) {
        return;
    }
    send([id, main = services_.main,
          alive = std::weak_ptr<PrototypeStore*>(alive_)](TaskBackend& backend) {
        const std::optional<Url> address = backend.takeOver(id);
        if (!address) {
            return;
        }
        main->post([id, alive, address = *address] {
            if (const auto store = alive.lock(); store && *store != nullptr) {
                (*store)->openTakeOverAddress(id, address);
            }
        });
    });
}

void PrototypeStore::openTakeOverAddress(const Uuid& id, const Url& address) {
    // Handed to xdg-open, a file address or a launcher would run a program: only web pages open.
    if (address.scheme() != "http" && address.scheme() != "https") {
        Trace::event("takeOver.refused", Json{{"scheme", address.scheme()}}, id);
        return;
    }
    if (services_.openAddress) {
        services_.openAddress(address);
    }
}

void PrototypeStore::handBack(const Uuid& id) {
    if (takenOver_.erase(id) != 0) {
        changed(Field::takenOver);
    }
    send([id](TaskBackend& backend) { backend.handBack(id); });
}

void PrototypeStore::deleteTask(const Uuid& id) {
    deleted_.insert(id);
    pending_.erase(id);
    if (requests_) {
        send([id](TaskBackend& backend) { backend.remove(id); });
    } else {
        stop(id);
    }
    const auto before = tasks_.size();
    std::erase_if(tasks_, [&](const TovinTask& each) { return each.id() == id; });
    if (tasks_.size() != before) {
        changed(Field::tasks);
    }
    marks_.forget(id);
    if (selection_ == SidebarItem::task(id)) {
        setSelection(std::nullopt);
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

std::optional<TovinTask> PrototypeStore::activeTask() const {
    for (const TaskState wanted : {TaskState::needsYou, TaskState::running}) {
        for (const TovinTask& each : tasks_) {
            if (each.state == wanted) {
                return each;
            }
        }
    }
    return std::nullopt;
}

std::optional<TovinTask> PrototypeStore::task(const Uuid& id) const {
    for (const TovinTask& each : tasks_) {
        if (each.id() == id) {
            return each;
        }
    }
    return std::nullopt;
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
    const auto found = observers_.find(field);
    if (found != observers_.end()) {
        found->second.notify();
    }
}

bool PrototypeStore::onlyLive(const TovinTask& incoming, const TovinTask& stored) {
    return withoutLiveText(incoming) == stored;
}

TovinTask PrototypeStore::named(TovinTask task) const {
    const auto title = marks_.titles.find(task.id());
    if (title != marks_.titles.end() && title->second != task.title) {
        task.title = title->second;
    }
    return task;
}

void PrototypeStore::receive(const TovinTask& snapshot) {
    if (deleted_.contains(snapshot.id())) {
        return;
    }
    const auto stored = std::find_if(tasks_.begin(), tasks_.end(), [&](const TovinTask& each) {
        return each.id() == snapshot.id();
    });
    if (stored != tasks_.end() && onlyLive(snapshot, *stored)) {
        upsert(snapshot);
        return;
    }
    if (!pending_.contains(snapshot.id())) {
        pendingOrder_.push_back(snapshot.id());
    }
    pending_.insert_or_assign(snapshot.id(), snapshot);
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
    const std::vector<Uuid> order = std::exchange(pendingOrder_, {});
    for (const Uuid& id : order) {
        const auto gathered = pending_.find(id);
        if (gathered == pending_.end()) {
            continue;
        }
        const TovinTask snapshot = std::move(gathered->second);
        pending_.erase(gathered);
        upsert(snapshot);
    }
}

void PrototypeStore::upsert(const TovinTask& snapshot) {
    const LiveText text{snapshot.draft, snapshot.thinking};
    const auto entry = live_.find(snapshot.id());
    if (entry == live_.end() || entry->second != text) {
        Trace::count("DraftInApp");
        if (text.isEmpty()) {
            live_.erase(snapshot.id());
        } else {
            live_.insert_or_assign(snapshot.id(), text);
        }
        changed(Field::live);
    }

    TovinTask copy = withoutLiveText(named(snapshot));
    const auto stored = std::find_if(tasks_.begin(), tasks_.end(),
                                     [&](const TovinTask& each) { return each.id() == copy.id(); });
    if (stored == tasks_.end()) {
        started_.erase(copy.id());
        const bool isNew = copy.created >= launched_;
        const Uuid id = copy.id();
        tasks_.push_back(std::move(copy));
        changed(Field::tasks);
        if (isNew) {
            setSelection(SidebarItem::task(id));
        }
        return;
    }
    const TovinTask old = *stored;
    if (!isFinished(old.state) && isFinished(copy.state) && services_.recordTask) {
        services_.recordTask(copy);
    }
    if (old.state != TaskState::done && copy.state == TaskState::done && spokenReplies_ &&
        services_.say) {
        services_.say(doneSentence(copy.status));
    }
    if (old != copy) {
        *stored = std::move(copy);
        changed(Field::tasks);
    }
}

void PrototypeStore::restore(const std::vector<TovinTask>& journal, bool readWhole) {
    std::vector<TovinTask> merged = tasks_;
    for (const TovinTask& each : journal) {
        const bool known = std::any_of(merged.begin(), merged.end(), [&](const TovinTask& kept) {
            return kept.id() == each.id();
        });
        if (known || deleted_.contains(each.id())) {
            continue;
        }
        merged.push_back(named(each));
    }
    if (merged != tasks_) {
        tasks_ = std::move(merged);
        changed(Field::tasks);
    }
    setRestoring(false);
    if (!services_.backend || tasks_.empty() || !readWhole || !services_.removeOrphans) {
        return;
    }
    // Tasks still gathered and tasks this store started keep their files too: their records are
    // on their way.
    std::set<Uuid> keeping;
    for (const TovinTask& each : tasks_) {
        keeping.insert(each.id());
    }
    for (const auto& [id, snapshot] : pending_) {
        keeping.insert(id);
    }
    keeping.insert(started_.begin(), started_.end());
    services_.removeOrphans(std::move(keeping));
}

}  // namespace tovin
