// The person's actions on tasks: each edits the store's copy first where it must, then sends the
// back-end request; on sample data the same actions drive scripted runs.

#include <algorithm>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

bool actionTaskEnded(TaskState state) {
    return state == TaskState::done || state == TaskState::failed || state == TaskState::stopped;
}

std::string appsOffKey(const std::optional<Uuid>& id) {
    return id ? id->string() : "next";
}

}  // namespace

void PrototypeStore::send(std::function<void(TaskBackend&)> request) {
    if (!requests_) {
        return;
    }
    requests_->submit(
        [backend = services_.backend, request = std::move(request)] { request(*backend); });
}

void PrototypeStore::update(const Uuid& id, const std::function<void(TovinTask&)>& edit) {
    const TovinTask* stored = storedTask(id);
    if (stored == nullptr) {
        return;
    }
    TovinTask edited = *stored;
    edit(edited);
    if (edited != *stored) {
        put(std::move(edited));
        changed(Field::tasks);
    }
}

TaskStep PrototypeStore::newStep(std::string text, TaskStep::Sender sender) const {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = services_.now();
    step.sender = sender;
    return step;
}

void PrototypeStore::start(const std::string& request, const std::vector<Url>& attachments,
                           const std::optional<Url>& folder, const std::optional<Uuid>& project,
                           const std::optional<Uuid>& specialist) {
    saveSettingsNow();
    const Specialist chosen = specialists_.specialist(specialist ? specialist : nextSpecialist_);
    const std::optional<Uuid> projectID = project ? project : chosen.projectID;
    std::optional<Project> inProject;
    if (projectID) {
        for (const Project& each : projects_.projects) {
            if (each.id == *projectID) {
                inProject = each;
                break;
            }
        }
    }
    const std::optional<Url> workIn = inProject ? std::optional<Url>(inProject->folder) : folder;
    const std::string family = settings_.assistant.family();

    // What the person linked the task to is stored as the task starts, like every other change
    // of the two lists, so it is there at the next launch.
    const auto link = [&](const Uuid& id) {
        SpecialistList specialists = specialists_;
        specialists.assign(id, chosen.id);
        setSpecialists(std::move(specialists));
        if (inProject) {
            ProjectList projects = projects_;
            projects.move(id, inProject->id);
            setProjects(std::move(projects));
        }
    };

    if (!services_.backend) {
        const Uuid id = simulate(request);
        link(id);
        taskAssistants_.record(family, id);
        update(id, [&](TovinTask& task) {
            task.attachments = attachments;
            task.folder = workIn;
        });
        return;
    }

    const Uuid id = Uuid::random();
    link(id);
    noteStarted(id);
    send([id, request, attachments, workIn, family, alive = std::weak_ptr<PrototypeStore*>(alive_),
          main = services_.main](TaskBackend& backend) {
        const Uuid started = backend.start(request, attachments, workIn, id);
        if (!main) {
            return;
        }
        main->post([alive, started, family] {
            const auto store = alive.lock();
            if (!store || *store == nullptr) {
                return;
            }
            (**store).taskAssistants_.record(family, started);
        });
    });
}

void PrototypeStore::reply(const Uuid& id, const std::string& text,
                           const std::vector<Url>& attachments) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    const bool scriptedRequest = scriptAnswers_ && scriptAnswers_(trimmed);
    if (!assistantChanged(id) && !scriptedRequest) {
        followUp(id, text, attachments, std::nullopt);
        return;
    }
    const std::optional<TovinTask> old = task(id);
    const std::optional<Project> inProject = project(id);
    start(trimmed, attachments, old ? old->folder : std::nullopt,
          inProject ? std::optional<Uuid>(inProject->id) : std::nullopt, std::nullopt);
}

bool PrototypeStore::assistantChanged(const Uuid& id) const {
    const std::optional<std::string> family = taskAssistants_.assistant(id);
    return family && *family != settings_.assistant.family();
}

void PrototypeStore::followUp(const Uuid& id, const std::string& text,
                              const std::vector<Url>& attachments,
                              const std::optional<Url>& folder) {
    saveSettingsNow();
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    if (!taskAssistants_.assistant(id)) {
        taskAssistants_.record(settings_.assistant.family(), id);
    }
    std::optional<Url> sending = folder;
    if (!sending) {
        if (const std::optional<Project> inProject = project(id)) {
            const std::optional<TovinTask> listed = task(id);
            const bool same = listed && listed->folder && *listed->folder == inProject->folder;
            if (!same) {
                sending = inProject->folder;
            }
        }
    }
    if (services_.backend) {
        send([id, trimmed, attachments, sending](TaskBackend& backend) {
            backend.followUp(id, trimmed, attachments, sending);
        });
        return;
    }
    update(id, [&](TovinTask& task) {
        task.steps.push_back(newStep(trimmed, TaskStep::Sender::person));
        task.state = TaskState::running;
        task.status = "Getting started";
    });
    simulate(id);
}

void PrototypeStore::stop(const Uuid& id) {
    if (const auto run = runners_.find(id); run != runners_.end()) {
        run->second->cancelled = true;
        runners_.erase(run);
    }
    changed(Field::runners);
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
    // The copy is stopped before the request leaves.
    send([id](TaskBackend& backend) { backend.stop(id); });
}

void PrototypeStore::stopAll() {
    std::vector<Uuid> unfinished;
    const auto note = [&](const Uuid& id) {
        if (std::find(unfinished.begin(), unfinished.end(), id) == unfinished.end()) {
            unfinished.push_back(id);
        }
    };
    for (const TaskEntry& each : tasks_) {
        if (!actionTaskEnded(each.state)) {
            note(each.id());
        }
    }
    // A task just started may not be listed yet; a spoken "stop" must reach it too.
    for (const Uuid& id : pendingOrder_) {
        const auto gathered = pending_.find(id);
        if (gathered != pending_.end() && !actionTaskEnded(gathered->second.state)) {
            note(id);
        }
    }
    for (const Uuid& id : started_) {
        if (entry(id) == nullptr && !pending_.contains(id)) {
            note(id);
        }
    }
    for (const Uuid& id : unfinished) {
        stop(id);
    }
}

void PrototypeStore::retry(const Uuid& id) {
    saveSettingsNow();
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.retry(id); });
        return;
    }
    update(id, [&](TovinTask& task) {
        TaskStep again = newStep("Trying again", TaskStep::Sender::assistant);
        again.icon = "arrow.clockwise";
        task.steps.push_back(std::move(again));
        task.state = TaskState::running;
        task.status = "Getting started";
    });
    simulate(id);
}

void PrototypeStore::resume(const Uuid& id) {
    saveSettingsNow();
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.resume(id); });
        return;
    }
    if (const std::optional<TovinTask> old = task(id)) {
        start(old->request, old->attachments, old->folder, std::nullopt, std::nullopt);
    }
}

void PrototypeStore::deleteTask(const Uuid& id) {
    deleted_.insert(id);
    pending_.erase(id);
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.remove(id); });
    } else {
        stop(id);
    }
    whole_.erase(id);
    if (std::erase_if(tasks_, [&](const TaskEntry& each) { return each.id() == id; }) > 0) {
        changed(Field::tasks);
    }
    ProjectList projects = projects_;
    projects.remove(id);
    setProjects(std::move(projects));
    SpecialistList specialists = specialists_;
    specialists.assignments.erase(id);
    setSpecialists(std::move(specialists));
    TaskMarks marks = marks_;
    marks.forget(id);
    setMarks(std::move(marks));
    if (selection_ == SidebarItem::task(id)) {
        setSelection(std::nullopt);
    }
}

void PrototypeStore::rename(const Uuid& id, const std::string& title) {
    if (text::trimWhitespaceAndNewlines(title).empty()) {
        return;
    }
    TaskMarks marks = marks_;
    marks.rename(id, title);
    setMarks(std::move(marks));
    const auto custom = marks_.titles.find(id);
    if (custom != marks_.titles.end()) {
        update(id, [&](TovinTask& task) { task.title = custom->second; });
    }
}

void PrototypeStore::setPinned(const Uuid& id, bool on) {
    TaskMarks marks = marks_;
    marks.pin(id, on);
    setMarks(std::move(marks));
}

void PrototypeStore::setArchived(const Uuid& id, bool on) {
    TaskMarks marks = marks_;
    marks.archive(id, on);
    setMarks(std::move(marks));
    if (on && selection_ == SidebarItem::task(id)) {
        setSelection(std::nullopt);
    }
}

void PrototypeStore::startedWriting() {
    saveSettingsNow();
    if (std::any_of(tasks_.begin(), tasks_.end(),
                    [](const TaskEntry& each) { return each.state == TaskState::running; })) {
        return;
    }
    const Date now = services_.now();
    if (lastWarmUp_ && now.secondsSince(*lastWarmUp_) <= warmUpQuietSeconds) {
        return;
    }
    lastWarmUp_ = now;
    changed(Field::lastWarmUp);
    if (!warmUps_ || settings_.assistant.provider != AssistantSettings::Provider::local) {
        return;
    }
    warmUps_->submit([backend = services_.backend] { backend->warmUp(); });
}

// ---- Help, approvals and take-over.

std::optional<Uuid> PrototypeStore::shownApproval(const Uuid& id,
                                                  const std::optional<Uuid>& approval) const {
    const std::optional<TovinTask> listed = task(id);
    if (!listed || !listed->help) {
        return std::nullopt;
    }
    const auto* waiting = listed->help->as<HelpRequest::ApprovalNeeded>();
    if (waiting == nullptr || (approval && waiting->approval.id != *approval)) {
        return std::nullopt;
    }
    return waiting->approval.id;
}

void PrototypeStore::answerLocally(const Uuid& id, bool approved) {
    update(id, [&](TovinTask& task) {
        if (task.help) {
            if (const auto* waiting = task.help->as<HelpRequest::ApprovalNeeded>()) {
                const TaskStep::Decision decision(waiting->approval, approved);
                TaskStep line = newStep(std::string(decision.line()), TaskStep::Sender::assistant);
                line.decision = decision;
                task.steps.push_back(std::move(line));
            }
        }
        task.help.reset();
        task.state = TaskState::done;
        task.status = approved ? "Reply sent" : "Nothing sent";
    });
}

void PrototypeStore::approve(const Uuid& id, bool byVoice, const std::optional<Uuid>& approval) {
    // The answer names the card the store shows now; the back end settles only that one. On
    // sample data any help the task waits for is answered.
    const std::optional<Uuid> shown = shownApproval(id, approval);
    if (!services_.backend && (shown || !approval)) {
        answerLocally(id, true);
        return;
    }
    if (!shown || !services_.backend) {
        Trace::event("approval.stale", Json::object(), id);
        return;
    }
    if (!byVoice) {
        send([id, card = *shown](TaskBackend& backend) {
            backend.answer(id, card, ApprovalAnswer::approvedByClick());
        });
        return;
    }
    // The card check is read once this main-thread turn is over, so a card the same turn took
    // away no longer counts.
    later([id, card = *shown](PrototypeStore& store) {
        const bool cardVisible = store.visibleApproval_ == id;
        store.send([id, card, cardVisible](TaskBackend& backend) {
            backend.answer(id, card, ApprovalAnswer::approvedByVoice(cardVisible));
        });
    });
}

void PrototypeStore::decline(const Uuid& id, const std::optional<Uuid>& approval) {
    const std::optional<Uuid> shown = shownApproval(id, approval);
    if (!services_.backend && (shown || !approval)) {
        answerLocally(id, false);
        return;
    }
    if (!shown || !services_.backend) {
        Trace::event("approval.stale", Json::object(), id);
        return;
    }
    send([id, card = *shown](TaskBackend& backend) {
        backend.answer(id, card, ApprovalAnswer::declined());
    });
}

void PrototypeStore::answer(const Uuid& id, const std::string& question, const std::string& text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    if (services_.backend) {
        send([id, question, trimmed](TaskBackend& backend) {
            backend.reply(id, question, trimmed);
        });
        return;
    }
    update(id, [&](TovinTask& task) {
        TaskStep said = newStep(trimmed, TaskStep::Sender::person);
        said.question = question;
        task.steps.push_back(std::move(said));
        task.help.reset();
        task.state = TaskState::running;
    });
}

void PrototypeStore::resolveHelp(const Uuid& id) {
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.resolveHelp(id, true); });
        return;
    }
    update(id, [](TovinTask& task) {
        task.help.reset();
        task.state = TaskState::running;
    });
}

void PrototypeStore::signIn(const Uuid& id, const std::string& username,
                            const std::string& password, SignedIn done) {
    if (!services_.backend) {
        resolveHelp(id);
        if (done) {
            done(TaskBackend::SignIn::signedIn);
        }
        return;
    }
    signIns_->submit([backend = services_.backend, id, username, password, done = std::move(done),
                      main = services_.main, alive = std::weak_ptr<PrototypeStore*>(alive_)] {
        const TaskBackend::SignIn outcome = backend->signIn(id, username, password);
        if (!done || !main) {
            return;
        }
        main->post([done, outcome, alive] {
            if (const auto store = alive.lock(); store && *store != nullptr) {
                done(outcome);
            }
        });
    });
}

void PrototypeStore::declineSignIn(const Uuid& id) {
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.resolveHelp(id, false); });
        return;
    }
    update(id, [](TovinTask& task) {
        task.help.reset();
        task.state = TaskState::running;
    });
}

void PrototypeStore::steer(const Uuid& id, const std::string& text) {
    saveSettingsNow();
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    if (services_.backend) {
        send([id, trimmed](TaskBackend& backend) { backend.steer(id, trimmed); });
    } else {
        update(id, [&](TovinTask& task) {
            task.steps.push_back(newStep(trimmed, TaskStep::Sender::person));
        });
    }
    speak("Got it.");
}

void PrototypeStore::takeOver(const Uuid& id) {
    takenOver_.insert(id);
    changed(Field::takenOver);
    if (!services_.backend) {
        return;
    }
    send([id, main = services_.main,
          alive = std::weak_ptr<PrototypeStore*>(alive_)](TaskBackend& backend) {
        const std::optional<Url> address = backend.takeOver(id);
        if (!address || !main) {
            return;
        }
        main->post([id, alive, address = *address] {
            if (const auto store = alive.lock(); store && *store != nullptr) {
                (*store)->openTakeOverAddress(id, address);
            }
        });
    });
}

void PrototypeStore::keepBrowserAway(bool away) {
    if (services_.backend) {
        send([away](TaskBackend& backend) { backend.keepBrowserAway(away); });
    }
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
    if (services_.backend) {
        send([id](TaskBackend& backend) { backend.handBack(id); });
    }
}

std::set<std::string> PrototypeStore::appsOff(const std::optional<Uuid>& id) const {
    if (const auto own = appsOffByTask_.find(appsOffKey(id)); own != appsOffByTask_.end()) {
        return own->second;
    }
    if (id) {
        if (const auto next = appsOffByTask_.find("next"); next != appsOffByTask_.end()) {
            return next->second;
        }
    }
    return {};
}

void PrototypeStore::setApp(const std::string& name, bool on, const std::optional<Uuid>& id) {
    std::set<std::string> off = appsOff(id);
    if (on) {
        off.erase(name);
    } else {
        off.insert(name);
    }
    appsOffByTask_.insert_or_assign(appsOffKey(id), off);
    changed(Field::appsOff);
    send([off, id](TaskBackend& backend) { backend.setAppsOff(off, id); });
}

}  // namespace tovin
