#include "TovinApp/Shell/QuitCheck.h"

#include <QMessageBox>
#include <QPushButton>

#include <iostream>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Files/StoreNotices.h"

namespace tovin::QuitCheck {

std::optional<Question> question() {
    const std::optional<StoreNotices::Notice> unsaved =
        StoreNotices::find(StoreNotices::unsavedTasks);
    if (!unsaved) {
        return std::nullopt;
    }
    return Question{
        .title = loc("Quit without saving your tasks?"),
        .detail = unsaved->text + " " +
                  loc("If you quit now, what your tasks did since they were last saved is lost: "
                      "their steps, their results and any new tasks."),
    };
}

bool mayQuit(QWidget* parent) {
    const std::optional<Question> asked = question();
    if (!asked) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(asked->title),
                    QString::fromStdString(asked->title), QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(asked->detail));
    QPushButton* quit =
        box.addButton(QString::fromStdString(loc("Quit Anyway")), QMessageBox::DestructiveRole);
    // Staying is the default: Return or Escape keeps the tasks.
    box.setDefaultButton(
        box.addButton(QString::fromStdString(loc("Cancel")), QMessageBox::RejectRole));
    box.exec();
    return box.clickedButton() == quit;
}

void sayWhatIsLost() {
    if (const std::optional<Question> asked = question()) {
        ProblemLog::write(
            "Tovin quit while its tasks could not be saved; this run's changes to "
            "them are lost.");
        std::cerr << asked->detail << "\n";
    }
}

}  // namespace tovin::QuitCheck
