#include "TovinDaemon/Runner/TaskRunner.h"

#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinDaemon/Runner/TaskRunnerInternals.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

constexpr std::size_t kResumeSteps = 15;

}  // namespace

// ---- Running an ended task again ---------------------------------------------------------------

void TaskRunner::followUp(const Uuid& id, const std::string& text,
                          const std::vector<Url>& attachments, const std::optional<Url>& folder,
                          const std::optional<std::string>& note) {
    const std::string words = text::trimWhitespaceAndNewlines(text);
    if (words.empty()) {
        return;
    }
    const HeldAgain held(*this, id);
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                !hasEnded(record->second->state)) {
                return false;
            }
            TovinTask& task = record->second.edit();
            handed = conversation(task) + "\nNow the person says: " + words;
            if (note) {
                handed += "\n" + *note;
            }
            if (folder) {
                addSharedFolderLocked(*folder);
            }
            if (task.state == TaskState::done) {
                task.steps.push_back(runnerStep(task.status, TaskStep::Sender::message));
            }
            task.steps.push_back(runnerStep(words, TaskStep::Sender::person));
            task.attachments.insert(task.attachments.end(), attachments.begin(), attachments.end());
            if (folder) {
                task.folder = folder;
            }
            task.state = TaskState::running;
            task.status = loc("Getting started");
            task.help.reset();
            markDirtyLocked();
            copy = task;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::retry(const Uuid& id, const std::optional<std::string>& note) {
    const HeldAgain held(*this, id);
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::vector<Url> attachments;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                !hasEnded(record->second->state)) {
                return false;
            }
            TovinTask& task = record->second.edit();
            const std::string tryingAgain = loc("Trying again");
            if (task.state == TaskState::done) {
                task.steps.push_back(runnerStep(task.status, TaskStep::Sender::message));
            }
            if (task.steps.empty() || task.steps.back().text != tryingAgain) {
                TaskStep step = runnerStep(tryingAgain, TaskStep::Sender::assistant);
                step.icon = "arrow.clockwise";
                task.steps.push_back(std::move(step));
            }
            task.state = TaskState::running;
            task.status = loc("Getting started");
            task.help.reset();
            task.results.clear();
            markDirtyLocked();
            copy = task;
            handed = note ? task.request + "\n" + *note : task.request;
            attachments = task.attachments;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::resume(const Uuid& id, const std::optional<std::string>& note) {
    const HeldAgain held(*this, id);
    scheduleAndWait([&](const Asked& asked) {
        std::string handed;
        std::vector<Url> attachments;
        std::optional<TovinTask> copy;
        {
            std::lock_guard lock(mutex_);
            const auto record = tasks_.find(id);
            if (closing_ || record == tasks_.end() || running_.contains(id) ||
                (record->second->state != TaskState::failed &&
                 record->second->state != TaskState::stopped)) {
                return false;
            }
            TovinTask& task = record->second.edit();
            std::vector<std::string> done;
            for (const TaskStep& step : task.steps) {
                if (step.sender == TaskStep::Sender::assistant &&
                    step.status == TaskStep::Status::done) {
                    done.push_back(step.text);
                }
            }
            if (done.size() > kResumeSteps) {
                done.erase(done.begin(), done.end() - kResumeSteps);
            }
            std::vector<std::string> extra;
            if (note) {
                extra.push_back(*note);
            }
            if (!done.empty()) {
                extra.push_back(
                    "This task was interrupted. Already done: " + runnerJoined(done, "; ") +
                    ". Look at what is there before redoing anything.");
            }
            handed = extra.empty() ? task.request : task.request + "\n" + runnerJoined(extra, "\n");
            task.state = TaskState::running;
            task.status = loc("Picking up where it stopped");
            markDirtyLocked();
            copy = task;
            attachments = task.attachments;
        }
        updates_.publish(std::move(*copy));
        return scheduleOnFifo(id, handed, attachments, asked);
    });
}

void TaskRunner::steer(const Uuid& id, const std::string& text,
                       const std::optional<std::string>& answering) {
    const std::string words = text::trimWhitespaceAndNewlines(text);
    if (words.empty()) {
        return;
    }
    onFifo([&] {
        {
            std::lock_guard lock(mutex_);
            if (!running_.contains(id)) {
                return;
            }
            followUps_[id].push_back(answering ? "Answer to your question \u201c" + *answering +
                                                     "\u201d: " + words
                                               : words);
        }
        update(id, true, [&](TovinTask& task) {
            task.steps.push_back(runnerStep(words, TaskStep::Sender::person, answering));
            return true;
        });
    });
}

}  // namespace tovin
