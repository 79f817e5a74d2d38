#include "Support/FakeTaskBackend.h"

#include <utility>

namespace tovin {

FakeTaskBackend::FakeTaskBackend(Date now) : now_(now) {}

void FakeTaskBackend::publish(const TovinTask& task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.insert_or_assign(task.id(), task);
    }
    updates_.publish(task);
}

std::optional<TovinTask> FakeTaskBackend::task(const Uuid& id) const {
    std::lock_guard lock(mutex_);
    if (auto found = tasks_.find(id); found != tasks_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::vector<FakeTaskBackend::Call> FakeTaskBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeTaskBackend::Call> FakeTaskBackend::calls(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> matching;
    for (const auto& call : calls_) {
        if (call.operation == operation) {
            matching.push_back(call);
        }
    }
    return matching;
}

void FakeTaskBackend::setScreen(std::optional<Bytes> image) {
    std::lock_guard lock(mutex_);
    screen_ = std::move(image);
}

void FakeTaskBackend::setTaskScreen(const Uuid& task, Bytes image) {
    std::lock_guard lock(mutex_);
    taskScreens_.insert_or_assign(task, std::move(image));
}

void FakeTaskBackend::setSignInResult(SignIn outcome) {
    std::lock_guard lock(mutex_);
    signInResult_ = outcome;
}

void FakeTaskBackend::record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void FakeTaskBackend::setAppsOff(const std::set<std::string>& apps,
                                 const std::optional<Uuid>& task) {
    record({.operation = "setAppsOff", .task = task, .texts = {apps.begin(), apps.end()}});
}

TaskUpdates::Stream FakeTaskBackend::updates() {
    return updates_.subscribe();
}

Uuid FakeTaskBackend::start(const std::string& request, const std::vector<Url>& attachments,
                            const std::optional<Url>& folder) {
    return start(request, attachments, folder, Uuid::random());
}

Uuid FakeTaskBackend::start(const std::string& request, const std::vector<Url>& attachments,
                            const std::optional<Url>& folder, const Uuid& id) {
    TovinTask task(id, request, request, TaskState::running, "Getting started", {}, std::nullopt,
                   {}, now_, std::nullopt);
    task.attachments = attachments;
    task.folder = folder;
    record({.operation = "start",
            .task = id,
            .texts = {request},
            .attachments = attachments,
            .folder = folder});
    publish(task);
    return id;
}

std::optional<TovinTask> FakeTaskBackend::stopLocked(const Uuid& id) {
    auto found = tasks_.find(id);
    if (found == tasks_.end()) {
        return std::nullopt;
    }
    TovinTask& task = found->second;
    task.state = TaskState::stopped;
    task.status = "Stopped";
    task.help.reset();
    return task;
}

void FakeTaskBackend::stop(const Uuid& task) {
    std::optional<TovinTask> stopped;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({.operation = "stop", .task = task});
        stopped = stopLocked(task);
    }
    if (stopped) {
        updates_.publish(std::move(*stopped));
    }
}

void FakeTaskBackend::stopAll() {
    std::vector<TovinTask> stopped;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({.operation = "stopAll"});
        for (auto& [id, task] : tasks_) {
            const bool ended = task.state == TaskState::done || task.state == TaskState::failed ||
                               task.state == TaskState::stopped;
            if (!ended) {
                stopped.push_back(*stopLocked(id));
            }
        }
    }
    for (auto& task : stopped) {
        updates_.publish(std::move(task));
    }
}

void FakeTaskBackend::answer(const Uuid& task, const Uuid& approval, const ApprovalAnswer& answer) {
    record({.operation = "answer", .task = task, .answer = answer, .approval = approval});
}

void FakeTaskBackend::resolveHelp(const Uuid& task, bool done) {
    record({.operation = "resolveHelp", .task = task, .done = done});
}

void FakeTaskBackend::steer(const Uuid& task, const std::string& text) {
    record({.operation = "steer", .task = task, .texts = {text}});
}

void FakeTaskBackend::reply(const Uuid& task, const std::string& question,
                            const std::string& answer) {
    record({.operation = "reply", .task = task, .texts = {question, answer}});
}

TaskBackend::SignIn FakeTaskBackend::signIn(const Uuid& task, const std::string& username,
                                            const std::string& password) {
    std::lock_guard lock(mutex_);
    calls_.push_back({.operation = "signIn", .task = task, .texts = {username, password}});
    return signInResult_;
}

std::optional<Bytes> FakeTaskBackend::screen() {
    std::lock_guard lock(mutex_);
    calls_.push_back({.operation = "screen"});
    return screen_;
}

std::optional<Bytes> FakeTaskBackend::screen(const Uuid& task) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({.operation = "screenFor", .task = task});
        if (auto found = taskScreens_.find(task); found != taskScreens_.end()) {
            return found->second;
        }
    }
    return screen();
}

std::optional<Url> FakeTaskBackend::takeOver(const Uuid& task) {
    record({.operation = "takeOver", .task = task});
    std::lock_guard lock(mutex_);
    return takeOverAddress_;
}

void FakeTaskBackend::setTakeOverAddress(std::optional<Url> address) {
    std::lock_guard lock(mutex_);
    takeOverAddress_ = std::move(address);
}

void FakeTaskBackend::handBack(const Uuid& task) {
    record({.operation = "handBack", .task = task});
}

void FakeTaskBackend::resume(const Uuid& task) {
    record({.operation = "resume", .task = task});
}

void FakeTaskBackend::followUp(const Uuid& task, const std::string& text,
                               const std::vector<Url>& attachments,
                               const std::optional<Url>& folder) {
    record({.operation = "followUp",
            .task = task,
            .texts = {text},
            .attachments = attachments,
            .folder = folder});
}

void FakeTaskBackend::retry(const Uuid& task) {
    record({.operation = "retry", .task = task});
}

void FakeTaskBackend::remove(const Uuid& task) {
    std::lock_guard lock(mutex_);
    calls_.push_back({.operation = "remove", .task = task});
    tasks_.erase(task);
}

void FakeTaskBackend::warmUp() {
    record({.operation = "warmUp"});
}

}  // namespace tovin
