#include "TovinApp/TaskDetailView/TaskPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinApp/TaskDetailView/ReplyView.h"
#include "TovinApp/TaskDetailView/TaskPageParts.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinUI/Card.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/PlanChecklist.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QLabel* pagePlainLabel(const std::string& text) {
    auto* label = new QLabel(taskPageText(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A caption line with its symbol in front.
QWidget* captionLine(const std::string& symbol, const std::string& text,
                     const std::optional<std::string>& spoken = std::nullopt) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* icon = new QLabel;
    auto* label = pagePlainLabel(text);
    box->addWidget(icon, 0, Qt::AlignTop);
    box->addWidget(label, 1);
    followStyle(row, [row, icon, label, symbol] {
        const QColor ink = qColor(Palette::secondaryText());
        icon->setPixmap(Symbol::pixmap(symbol, 12, ink, row->devicePixelRatioF()));
        label->setFont(qFont(Typography::caption()));
        setTextColor(label, ink);
    });
    if (spoken) {
        row->setAccessibleName(taskPageText(*spoken));
    }
    return row;
}

}  // namespace

// ---- End of the task, footer, plan and working line

void TaskPage::refreshEnd() {
    const TaskState state = task_->state;
    // An ended task's words in full: the page keeps only the beginning of a long status.
    const TovinTask* stored = store_.storedTask(task_->id());
    const std::string& status = stored != nullptr ? stored->status : task_->status;
    std::string key;
    if (state == TaskState::done) {
        key = "done";
        for (const TaskResult& result : task_->results) {
            key += "\n" + result.title;
        }
    } else if (state == TaskState::failed || state == TaskState::stopped) {
        key = std::string(state == TaskState::failed ? "failed\n" : "stopped\n") + status;
    }
    if (key == endKey_) {
        return;
    }
    endKey_ = key;
    if (endSlot_ != nullptr) {
        discardView(endBox_, endSlot_);
        endSlot_ = nullptr;
    }
    if (key.empty()) {
        return;
    }
    endSlot_ = new QWidget;
    endSlot_->setObjectName("taskEnd");
    auto* box = new QVBoxLayout(endSlot_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    const Uuid id = task_->id();
    if (state == TaskState::done) {
        FinishedTaskBlock::Wiring wiring;
        if (Navigator* navigator = services_.navigator) {
            wiring.openPreview = [navigator](const Url& file) { navigator->openPreview(file); };
            wiring.remember = [navigator] { navigator->openWindow("memory"); };
        }
        wiring.saveSkill = [this](const TovinTask& from) {
            setSkillDraft(SkillDraft::learnedFrom(from));
        };
        wiring.saving = SaveResults::Services::standard(services_.main);
        wiring.pageSection = services_.pageSection;
        box->addWidget(new FinishedTaskBlock(*task_, store_, std::move(wiring)));
    } else {
        auto* bubble =
            new MessageBubble(status, MessageBubble::Sender::assistant, state == TaskState::failed);
        FadeIn::fadeIn(bubble);
        box->addWidget(bubble);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const auto button = [&](const char* text, const char* symbol, const char* name,
                                bool prominent, std::function<void()> action) {
            auto* made = new QPushButton(Symbol::icon(symbol), taskPageText(loc(text)));
            made->setObjectName(name);
            made->setAutoDefault(false);
            if (prominent) {
                made->setStyleSheet(QString("QPushButton { background: %1; "
                                            "border-radius: 6px; padding: 4px 12px; }")
                                        .arg(qColor(Palette::accent()).name()));
                setTextColor(made, qColor(Palette::onAccent()));
            }
            connect(made, &QPushButton::clicked, this, std::move(action));
            row->addWidget(made);
        };
        switch (TaskDetailView::endRow(status)) {
            case TaskDetailView::EndRow::continueTask:
                button("Continue", "play.fill", "continueTask", true,
                       [this, id] { store_.resume(id); });
                break;
            case TaskDetailView::EndRow::settingsAndRetry:
                button("Open Settings", "gearshape", "openSettings", true,
                       [this] { store_.openSettings(SettingsPart::assistant); });
                button("Try Again", "arrow.clockwise", "tryAgain", false,
                       [this, id] { store_.retry(id); });
                break;
            case TaskDetailView::EndRow::retry:
                button("Try Again", "arrow.clockwise", "tryAgain", false,
                       [this, id] { store_.retry(id); });
                break;
        }
        row->addStretch(1);
        box->addLayout(row);
    }
    endBox_->addWidget(endSlot_);
}

void TaskPage::refreshFooter() {
    const std::optional<TaskDetailView::Footer> footer = TaskDetailView::footer(*task_);
    if (footer == footerShown_ && (footer_ != nullptr) == footer.has_value()) {
        return;
    }
    footerShown_ = footer;
    if (footer_ != nullptr) {
        discardView(footerBox_, footer_);
        footer_ = nullptr;
    }
    if (!footer) {
        return;
    }
    footer_ = new QWidget;
    footer_->setObjectName("taskFooter");
    auto* box = new QVBoxLayout(footer_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    if (footer->worked) {
        box->addWidget(captionLine("clock", *footer->worked));
    }
    if (footer->speed) {
        box->addWidget(captionLine("gauge.with.dots.needle.67percent", *footer->speed));
    }
    if (footer->receipt) {
        box->addWidget(captionLine("lock.shield", *footer->receipt,
                                   loc("What left your computer: ") + *footer->receipt));
    }
    footerBox_->addWidget(footer_);
}

void TaskPage::refreshPlan() {
    if (!task_) {
        return;
    }
    const bool panel = services_.navigator != nullptr && services_.navigator->showsPanel();
    const bool shows = !panel && task_->plan && !task_->plan->empty() &&
                       (task_->state == TaskState::needsYou || task_->state == TaskState::running);
    if (!shows) {
        if (planCard_ != nullptr) {
            discardView(planBox_, planCard_);
            planCard_ = nullptr;
            plan_ = nullptr;
        }
        return;
    }
    if (plan_ == nullptr) {
        plan_ = new PlanChecklist(*task_->plan);
        plan_->setObjectName("planChecklist");
        auto* padded = new QWidget;
        auto* padding = new QVBoxLayout(padded);
        padding->setContentsMargins(16, 16, 16, 16);
        padding->addWidget(plan_);
        planCard_ = new Card(padded, 16);
        planBox_->addWidget(planCard_);
    } else if (!(plan_->plan() == *task_->plan)) {
        plan_->setPlan(*task_->plan);
    }
}

QWidget* TaskPage::planView() const {
    return plan_;
}

void TaskPage::refreshWorking() {
    std::string assistant =
        TaskDetailView::assistantName(*task_, store_.settings().assistant, store_.scripted());
    working_->set(*task_, assistant, TaskDetailView::currentStep(task_->plan));
}

// ---- The skill sheet

void TaskPage::setSkillDraft(std::optional<SkillDraft> draft) {
    if (skillSheet_ != nullptr) {
        // A new draft gets a sheet of its own; the old one closes without saving.
        SkillEditor* old = skillSheet_;
        skillSheet_ = nullptr;
        old->disconnect(this);
        old->reject();
    }
    skillDraft_ = std::move(draft);
    if (!skillDraft_) {
        return;
    }
    // The plugins page reads the skills again when it next comes on screen.
    auto* sheet = new SkillEditor(*skillDraft_, {}, this, SkillLibrary::folder());
    connect(sheet, &QDialog::finished, this, [this] {
        skillSheet_ = nullptr;
        skillDraft_.reset();
    });
    skillSheet_ = sheet;
    sheet->open();
}

SkillEditor* TaskPage::skillSheet() const {
    return skillSheet_;
}

}  // namespace tovin
