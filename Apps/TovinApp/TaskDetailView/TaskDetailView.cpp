#include "TovinApp/TaskDetailView/TaskDetailView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Store/TaskTime.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Task/PlaceWords.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/StateStyle.h"

namespace tovin {

std::vector<TaskDetailView::Item> TaskDetailView::items(const std::vector<TaskStep>& steps) {
    std::vector<Item> out;
    std::vector<TaskStep> group;
    // At most two icons: a set of strings would cost more than it saves.
    bool shownSafari = false;
    bool shownApp = false;
    const auto close = [&] {
        if (!group.empty()) {
            out.push_back(Item{Item::Kind::steps, std::move(group)});
            group.clear();
        }
    };
    for (const TaskStep& step : steps) {
        switch (step.sender) {
            case TaskStep::Sender::person:
                close();
                out.push_back(Item{Item::Kind::person, {step}});
                shownSafari = shownApp = false;
                continue;
            case TaskStep::Sender::message:
                close();
                out.push_back(Item{Item::Kind::words, {step}});
                continue;
            case TaskStep::Sender::assistant:
                break;
        }
        if (step.decision) {
            close();
            out.push_back(Item{Item::Kind::decision, {step}});
            continue;
        }
        if (step.status == TaskStep::Status::done && step.icon) {
            bool* shown = *step.icon == "safari"      ? &shownSafari
                          : *step.icon == "macwindow" ? &shownApp
                                                      : nullptr;
            if (shown != nullptr && !*shown) {
                close();
                out.push_back(Item{Item::Kind::browser, {step}});
                *shown = true;
                continue;
            }
        }
        group.push_back(step);
    }
    close();
    return out;
}

bool TaskDetailView::isActive(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ||
           state == TaskState::waiting;
}

TaskSpeaker TaskDetailView::speaker(const Specialist& specialist) {
    if (specialist.isTovin()) {
        return TaskSpeaker::tovin();
    }
    return TaskSpeaker{specialist.name, specialist.name, color(specialist.tint)};
}

std::optional<std::string> TaskDetailView::currentStep(
    const std::optional<std::vector<PlanItem>>& plan) {
    if (!plan) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < plan->size(); ++i) {
        if (!(*plan)[i].done) {
            return formatText(loc("Step %lld of %lld · %@"),
                              {static_cast<long long>(i + 1), static_cast<long long>(plan->size()),
                               (*plan)[i].step});
        }
    }
    return std::nullopt;
}

TaskDetailView::EndRow TaskDetailView::endRow(std::string_view status) {
    if (status.starts_with("Interrupted")) {
        return EndRow::continueTask;
    }
    if (status.find("Settings › Assistant") != std::string_view::npos) {
        return EndRow::settingsAndRetry;
    }
    return EndRow::retry;
}

std::optional<TaskDetailView::Footer> TaskDetailView::footer(const TovinTask& task) {
    if (!task.worked && !task.receipt) {
        return std::nullopt;
    }
    Footer footer;
    if (task.worked) {
        footer.worked = loc("Worked for ") + TaskTime::text(*task.worked);
    }
    footer.speed = speed(task.usage);
    if (task.receipt && task.state != TaskState::stopped) {
        footer.receipt = task.receipt->summary();
    }
    return footer;
}

std::optional<std::string> TaskDetailView::speed(const std::optional<TaskUsage>& usage,
                                                 std::string_view localeName) {
    if (!usage || !usage->onThisComputer || !usage->last) {
        return std::nullopt;
    }
    const std::optional<double> rate = usage->last->writeSpeed();
    if (!rate) {
        return std::nullopt;
    }
    const std::string rateText = *rate < 10 ? TaskTime::number(*rate, 1, localeName)
                                            : TaskTime::number(*rate, 0, localeName);
    const std::optional<double> read = usage->last->readSeconds;
    if (!read) {
        return formatText(loc("%@ tokens a second"), {rateText});
    }
    const std::string first =
        *read < 1 ? formatText(loc("%lld ms"), {static_cast<long long>(std::llround(*read * 1000))})
                  : TaskTime::number(*read, 1, localeName) + " s";
    return formatText(loc("%@ tokens a second · first word in %@"), {rateText, first});
}

namespace {

std::vector<PlaceWords::Shared> detailSharedFolders(const TovinTask& task) {
    std::vector<PlaceWords::Shared> shared;
    if (task.folder && task.folder->isFile()) {
        shared.push_back({task.folder->lastPathComponent(), task.folder->filePath()});
    }
    return shared;
}

}  // namespace

std::vector<TaskStep> TaskDetailView::shownSteps(const TovinTask& task, std::string_view home) {
    const std::vector<PlaceWords::Shared> shared = detailSharedFolders(task);
    std::vector<TaskStep> steps = task.steps;
    for (TaskStep& step : steps) {
        if (step.sender == TaskStep::Sender::assistant) {
            step.text = PlaceWords::forPerson(step.text, shared, home);
        }
    }
    return steps;
}

std::string TaskDetailView::shownText(const TovinTask& task, std::string_view text,
                                      std::string_view home) {
    return PlaceWords::forPerson(text, detailSharedFolders(task), home);
}

std::string TaskDetailView::assistantName(const TovinTask& task, const AssistantSettings& chosen,
                                          bool scripted) {
    if (scripted) {
        return loc(PrototypeStore::scriptedName);
    }
    if (!task.usage) {
        return displayName(chosen);
    }
    const std::string& id = task.usage->assistant;
    std::string_view last;
    std::size_t start = 0;
    while (start <= id.size()) {
        const std::size_t slash = std::min(id.find('/', start), id.size());
        if (slash > start) {
            last = std::string_view(id).substr(start, slash - start);
        }
        start = slash + 1;
    }
    return last.empty() ? id : std::string(last);
}

std::string TaskDetailView::placeholder(bool active, bool assistantChanged,
                                        std::string_view speakerName,
                                        std::string_view chosenAssistant) {
    if (active) {
        return formatText(loc("Tell %@ more"), {speakerName});
    }
    if (assistantChanged) {
        return formatText(loc("New task with %@"), {chosenAssistant});
    }
    return formatText(loc("Message %@"), {speakerName});
}

std::optional<TaskDetailView::Outgoing> TaskDetailView::send(std::string_view message,
                                                             bool active) {
    std::string trimmed = text::trimWhitespaceAndNewlines(message);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return Outgoing{std::move(trimmed), !active};
}

TaskDetailView::Escape TaskDetailView::escape(bool dictating, bool active,
                                              std::string_view message) {
    if (dictating) {
        return Escape::cancelDictation;
    }
    if (!active || !message.empty()) {
        return Escape::leave;
    }
    return Escape::stopTask;
}

std::vector<Url> TaskDetailView::adding(std::vector<Url> attachments,
                                        const std::vector<Url>& more) {
    for (const Url& url : more) {
        if (std::find(attachments.begin(), attachments.end(), url) == attachments.end()) {
            attachments.push_back(url);
        }
    }
    return attachments;
}

TaskDetailView::Drop TaskDetailView::drop(bool active, std::vector<Url> attachments,
                                          const std::vector<Url>& dropped) {
    if (active) {
        return Drop{false, std::move(attachments)};
    }
    std::vector<Url> files;
    for (const Url& url : dropped) {
        if (url.isFile()) {
            files.push_back(url);
        }
    }
    return Drop{!dropped.empty(), adding(std::move(attachments), files)};
}

std::string TaskDetailView::title(std::string_view task,
                                  const std::optional<std::string>& project) {
    std::string out(task);
    if (project && !project->empty()) {
        out += " — ";
        out += *project;
    }
    return out;
}

}  // namespace tovin
