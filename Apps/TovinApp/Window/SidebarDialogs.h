#pragma once

#include <functional>
#include <string>

#include "TovinApp/Store/ProjectSheet.h"
#include "TovinApp/Store/SpecialistSheetRequest.h"
#include "TovinUI/Form/Sheet.h"

class QLabel;
class QLineEdit;

namespace tovin {

class PrototypeStore;

// A question before something that can't be undone: a title, a message, a cancel button and
// one destructive button. Every text is plain text, never markup (titles come from models and
// people). Escape and the cancel button only close it; Return does nothing, so a key pressed by
// habit deletes nothing. Closed either way, it reports `finished` (QDialog) and deletes itself.
//
// Threads: the main thread only.
class ConfirmSheet final : public Sheet {
  public:
    ConfirmSheet(QWidget* parent, const std::string& title, const std::string& message,
                 const std::string& cancel, const std::string& confirm,
                 std::function<void()> onConfirm);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

  private:
    QLabel* title_;
    QLabel* message_;
};

// "Rename Project": a name field prefilled with the project's name. "Rename" stores the trimmed
// name (a blank one changes nothing); "Cancel" or Escape only close it.
class RenameProjectSheet final : public Sheet {
  public:
    RenameProjectSheet(QWidget* parent, const std::string& name,
                       std::function<void(const std::string&)> onRename);

    QLineEdit* nameField() const { return field_; }

  private:
    QLineEdit* field_;
};

// The words of the sidebar's confirmations.
namespace SidebarDialogs {

std::string deleteTaskTitle(const std::string& taskTitle);
extern const char* const deleteTaskMessage;
// "Stop and Delete" while the task is unfinished, "Delete Task" once it has ended.
std::string deleteTaskButton(bool finished);
std::string deleteProjectMessage(const std::string& folderName);
std::string deleteRoutineMessage(const std::string& request);

}  // namespace SidebarDialogs

// The specialist editor and the New Project sheet, as the window shows them for a request.
namespace SidebarSheets {

Sheet* specialistSheet(PrototypeStore& store, const SpecialistSheetRequest& request,
                       QWidget* parent);
Sheet* newProjectSheet(PrototypeStore& store, const ProjectSheet& request, QWidget* parent);

}  // namespace SidebarSheets

}  // namespace tovin
