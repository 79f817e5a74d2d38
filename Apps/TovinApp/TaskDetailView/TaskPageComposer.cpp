#include "TovinApp/TaskDetailView/TaskPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/TaskDetailView/TaskPageParts.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Input/AttachmentChips.h"

namespace tovin {

// ---- Composer

void TaskPage::refreshComposer() {
    const bool active = isActive();
    const bool gauge = task_->context && task_->context->limit;
    const std::pair<bool, bool> kind{active, gauge};
    const std::string placeholder =
        TaskDetailView::placeholder(active, !active && store_.assistantChanged(task_->id()),
                                    speaker().name, displayName(store_.settings().assistant));
    // The follow-up's chooser belongs to one task: another task gets a composer of its own.
    const bool otherTask = workWith_ && workWith_->binding().task != task_->id();
    if (composerKind_ != kind || composer_ == nullptr || otherTask) {
        composerKind_ = kind;
        if (composer_ != nullptr) {
            discardView(composerBox_, composer_);
            composer_ = nullptr;
        }
        Composer::Actions actions;
        actions.onSend = [this] { send(); };
        if (services_.dictation != nullptr) {
            actions.onMic = [this] {
                if (task_ && composer_ != nullptr) {
                    services_.dictation->toggle(task_->id().string(), composer_->sharedText(),
                                                store_.settings());
                }
            };
        }
        if (active) {
            actions.onStop = [this] {
                if (task_) {
                    store_.stop(task_->id());
                }
            };
        } else {
            actions.onAttach = [this] { chooseFiles(); };
        }
        ring_ = gauge ? new ContextRing(*task_->context) : nullptr;
        QWidget* accessory = active ? nullptr : composerAccessory();
        composer_ = new Composer(placeholder, MicState::off, std::move(actions), ring_, accessory);
        composer_->setObjectName("taskComposer");
        composer_->setText(message_);
        watch_ =
            std::make_unique<WritingWatch>(message_.empty(), [this] { store_.startedWriting(); });
        composer_->setOnTextChanged([this] {
            message_ = composer_->text();
            watch_->textChanged(message_.empty());
            if (workWith_) {
                workWith_->refresh();
            }
        });
        composer_->field()->installEventFilter(this);
        // Files dropped on the field are the page's attachments, not text.
        composer_->field()->setAcceptDrops(false);
        composerBox_->addWidget(composer_);
    } else {
        composer_->field()->setPlaceholderText(taskPageText(placeholder));
        if (ring_ != nullptr && task_->context) {
            ring_->setUsage(*task_->context);
        }
    }
    if (auto* chosen = composer_->findChild<QLabel*>("assistantPicker")) {
        chosen->setText(taskPageText(displayName(store_.settings().assistant)));
    }
    refreshMic();
}

QWidget* TaskPage::composerAccessory() {
    WorkWithButton::Binding binding;
    binding.task = task_->id();
    const Uuid id = task_->id();
    binding.project = [this, id]() -> std::optional<Uuid> {
        const std::optional<Project> project = store_.project(id);
        return project ? std::optional<Uuid>(project->id) : std::nullopt;
    };
    binding.setProject = [this, id](const std::optional<Uuid>& project) {
        ProjectList projects = store_.projects();
        if (project) {
            projects.move(id, *project);
        } else {
            projects.remove(id);
        }
        store_.setProjects(std::move(projects));
    };
    binding.text = [this] { return message_; };
    binding.setText = [this](const std::string& text) {
        if (composer_ != nullptr) {
            composer_->setText(text);
        }
    };
    workWith_ = new WorkWithButton(store_, std::move(binding));
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(workWith_);
    row->addWidget(assistantPicker());
    return accessory;
}

QWidget* TaskPage::assistantPicker() {
    if (services_.assistantPicker) {
        return services_.assistantPicker();
    }
    // The assistant a follow-up goes to, by name.
    auto* chosen = new QLabel;
    chosen->setObjectName("assistantPicker");
    chosen->setTextFormat(Qt::PlainText);
    return chosen;
}

void TaskPage::refreshMic() {
    if (composer_ == nullptr || !task_) {
        return;
    }
    MicState mic = MicState::off;
    if (services_.bar && services_.bar->mic() != MicState::off) {
        mic = services_.bar->mic();
    } else if (services_.dictation != nullptr) {
        mic = services_.dictation->mic(task_->id().string());
    }
    composer_->setMic(mic);
}

void TaskPage::setMessage(const std::string& text) {
    message_ = text;
    if (composer_ != nullptr) {
        composer_->setText(text);
    }
}

void TaskPage::send() {
    if (!task_) {
        return;
    }
    const std::optional<TaskDetailView::Outgoing> outgoing =
        TaskDetailView::send(message_, isActive());
    if (!outgoing) {
        return;
    }
    if (outgoing->followUp) {
        store_.reply(task_->id(), outgoing->text, attachments_);
        setAttachments({});
    } else {
        store_.steer(task_->id(), outgoing->text);
    }
    setMessage("");
}

void TaskPage::setAttachments(std::vector<Url> files) {
    attachments_ = std::move(files);
    chips_->setItems(attachments_);
}

void TaskPage::addAttachments(const std::vector<Url>& files) {
    setAttachments(TaskDetailView::adding(attachments_, files));
}

void TaskPage::chooseFiles() {
    if (pickingFiles_) {
        return;
    }
    pickingFiles_ = true;
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& picked) {
        std::vector<Url> files;
        for (const QUrl& url : picked) {
            if (url.isLocalFile()) {
                files.push_back(Url::fromFilePath(url.toLocalFile().toStdString()));
            }
        }
        addAttachments(files);
    });
    connect(dialog, &QDialog::finished, this, [this] { pickingFiles_ = false; });
    dialog->open();
}

void TaskPage::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !isActive()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void TaskPage::dropEvent(QDropEvent* event) {
    std::vector<Url> dropped;
    for (const QUrl& url : event->mimeData()->urls()) {
        dropped.push_back(url.isLocalFile()
                              ? Url::fromFilePath(url.toLocalFile().toStdString())
                              : Url::parse(url.toString().toStdString()).value_or(Url()));
    }
    if (drop(dropped)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool TaskPage::drop(const std::vector<Url>& dropped) {
    TaskDetailView::Drop drop = TaskDetailView::drop(isActive(), attachments_, dropped);
    if (drop.accepted) {
        setAttachments(std::move(drop.attachments));
    }
    return drop.accepted;
}

}  // namespace tovin
