#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Card.h"
#include "TovinUI/Results/ResultView.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

// Steps that only looked, reloaded or used a skill teach nothing a skill could repeat.
constexpr std::array<std::string_view, 4> stepsThatTeachNothing{
    "arrow.clockwise", "magnifyingglass", "doc.text.magnifyingglass", "wand.and.stars"};

QString finishedText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string finishedLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

bool FinishedTaskBlock::worthASkill(const std::vector<TaskStep>& steps) {
    int counted = 0;
    for (const TaskStep& step : steps) {
        const std::string_view icon = step.icon ? std::string_view(*step.icon) : std::string_view();
        if (step.sender == TaskStep::Sender::assistant && step.status == TaskStep::Status::done &&
            std::find(stepsThatTeachNothing.begin(), stepsThatTeachNothing.end(), icon) ==
                stepsThatTeachNothing.end()) {
            ++counted;
        }
    }
    return counted >= 3;
}

std::optional<Url> FinishedTaskBlock::webPage(const std::vector<TaskResult>& results) {
    for (const TaskResult& result : results) {
        if (!result.location || !result.location->isFile()) {
            continue;
        }
        const std::string extension = finishedLowerAscii(
            std::filesystem::path(result.location->filePath()).extension().string());
        if (extension == ".html" || extension == ".htm") {
            return result.location;
        }
    }
    return std::nullopt;
}

FinishedTaskBlock::FinishedTaskBlock(const TovinTask& task, PrototypeStore& store, Wiring wiring,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("finishedTask");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    const bool worth = worthASkill(task.steps);
    // The store's copy is looked up when the person asks (a whole reply in its status is not
    // kept here); only a task the store does not hold is kept.
    const std::shared_ptr<const TovinTask> kept =
        store.storedTask(task.id()) != nullptr ? nullptr : std::make_shared<const TovinTask>(task);
    auto saveSkill = [saveSkill = wiring.saveSkill, &store, id = task.id(), kept] {
        if (!saveSkill) {
            return;
        }
        if (const TovinTask* stored = store.storedTask(id)) {
            saveSkill(*stored);
        } else if (kept != nullptr) {
            saveSkill(*kept);
        }
    };

    if (task.results.empty()) {
        if (worth) {
            auto* button = new QPushButton(Symbol::icon("wand.and.stars"),
                                           finishedText(loc("Save as Skill")), this);
            button->setObjectName("saveAsSkill");
            button->setAutoDefault(false);
            button->setToolTip(
                finishedText(loc("Turn how this was done into a skill Tovin can reuse")));
            connect(button, &QPushButton::clicked, this, saveSkill);
            box->addWidget(button, 0, Qt::AlignLeft);
            saveSkill_ = button;
        }
        return;
    }

    const std::optional<Url> page = webPage(task.results);
    ResultView::Content content;
    content.results = task.results;
    content.suggestedSchedule = Schedule::monthly;
    content.request = task.request;
    content.reloadPage = page;
    if (page && wiring.pageSection) {
        section_ = wiring.pageSection(*page, pageReload_);
        content.extra = section_;
    }
    if (wiring.saving.main && SaveResults::offers(task.results, wiring.saving.tasks)) {
        saving_ = new SaveResults(task, store.project(task.id()), wiring.saving);
        content.saving = saving_;
    }

    ResultView::Actions actions;
    actions.onOpen = [](const TaskResult& result) {
        if (!result.location) {
            return;
        }
        // Out through the one way to the desktop: a program is shown in its folder, never run.
        if (result.location->isFile()) {
            ExternalOpen::file(result.location->filePath());
        } else {
            ExternalOpen::url(result.location->string());
        }
    };
    actions.onSchedule = [&store](const std::string& request, Schedule schedule, Date first) {
        store.addRoutine(request, schedule, first);
    };
    actions.onRemember = [&store, request = task.request, remember = wiring.remember] {
        store.setMemoryDraft(request);
        if (remember) {
            remember();
        }
    };
    if (worth) {
        actions.onSaveSkill = saveSkill;
    }
    actions.onReload = [this] { reloadPage(); };
    actions.openPreview = wiring.openPreview;
    results_ = new ResultView(std::move(content), std::move(actions));

    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(16, 16, 16, 16);
    padding->addWidget(results_);
    box->addWidget(card(padded, 16));
}

void FinishedTaskBlock::reloadPage() {
    ++pageReload_;
    if (section_) {
        section_->setReload(pageReload_);
    }
}

}  // namespace tovin
