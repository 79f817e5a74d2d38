#include "TovinApp/Window/SidebarDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Projects/NewProjectSheet.h"
#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString dialogText(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* dialogLabel(const std::string& text) {
    auto* label = new QLabel(dialogText(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ConfirmSheet::ConfirmSheet(QWidget* parent, const std::string& title, const std::string& message,
                           const std::string& cancel, const std::string& confirm,
                           std::function<void()> onConfirm)
    : Sheet(parent, 400), title_(dialogLabel(title)), message_(dialogLabel(message)) {
    column()->addWidget(title_);
    column()->addWidget(message_);
    QPushButton* remove = addButtons(dialogText(cancel), dialogText(confirm));
    remove->setDefault(false);
    remove->setAutoDefault(false);
    remove->setObjectName("destructive");
    connect(remove, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        // Closed first: what the action changes may redraw the window under the sheet.
        accept();
        if (onConfirm) {
            onConfirm();
        }
    });
    setOnReturn([] {});
    followStyle(this, [this, remove] {
        title_->setFont(qFont(Typography::headline()));
        message_->setFont(qFont(Typography::body()));
        setTextColor(message_, qColor(Palette::secondaryText()));
        // The style draws button text from its own palette role; a style sheet wins over it.
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                  .arg(qColor(systemColor(SystemColor::red)).name()));
    });
}

RenameProjectSheet::RenameProjectSheet(QWidget* parent, const std::string& name,
                                       std::function<void(const std::string&)> onRename)
    : Sheet(parent, 360), field_(new QLineEdit(dialogText(name))) {
    QLabel* title = dialogLabel(loc("Rename Project"));
    column()->addWidget(title);
    field_->setPlaceholderText(dialogText(loc("Name")));
    field_->setAccessibleName(dialogText(loc("Name")));
    field_->selectAll();
    column()->addWidget(field_);
    QPushButton* rename = addButtons(dialogText(loc("Cancel")), dialogText(loc("Rename")));
    connect(rename, &QPushButton::clicked, this, [this, onRename = std::move(onRename)] {
        const std::string typed = field_->text().toStdString();
        accept();
        if (onRename) {
            onRename(typed);
        }
    });
    followStyle(this, [title] { title->setFont(qFont(Typography::headline())); });
}

namespace SidebarDialogs {

std::string deleteTaskTitle(const std::string& taskTitle) {
    return loc("Delete “") + taskTitle + loc("”?");
}

const char* const deleteTaskMessage =
    "Its conversation and the files Tovin made for it are deleted: its working folder, downloads "
    "and copies of attachments. Files you saved elsewhere stay.";

std::string deleteTaskButton(bool finished) {
    return loc(finished ? "Delete Task" : "Stop and Delete");
}

std::string deleteProjectMessage(const std::string& folderName) {
    return loc("Its tasks go back to the task list, and the folder “") + folderName +
           loc("” stays on disk.");
}

std::string deleteRoutineMessage(const std::string& request) {
    return loc("Tovin stops running “") + request + loc("”. Past tasks stay in the list.");
}

}  // namespace SidebarDialogs

namespace SidebarSheets {

Sheet* specialistSheet(PrototypeStore& store, const SpecialistSheetRequest& request,
                       QWidget* parent) {
    return new SpecialistSheet(store, request.editing, parent);
}

Sheet* newProjectSheet(PrototypeStore& store, const ProjectSheet& request, QWidget* parent) {
    return new NewProjectSheet(store, request, parent);
}

}  // namespace SidebarSheets

}  // namespace tovin
