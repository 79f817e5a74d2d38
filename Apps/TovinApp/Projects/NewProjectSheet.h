#pragma once

#include "TovinApp/Projects/ProjectRules.h"
#include "TovinApp/Store/ProjectSheet.h"
#include "TovinUI/Form/Sheet.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tovin {

class PrototypeStore;

// "New Project": a name, a folder (a new one in Documents, or one the person chooses), and
// "Create Project", which makes the project through the store, moves the request's task into it
// and hands it to the request's callback or selects it. Every request opens with an empty name and
// no chosen folder. Escape or "Cancel" make nothing.
//
// Threads: the main thread only. The folder chooser is the store's (modal).
class NewProjectSheet final : public Sheet {
  public:
    NewProjectSheet(PrototypeStore& store, ProjectSheet request, QWidget* parent);

    const ProjectRules::NewProject& values() const { return values_; }
    QLineEdit* nameField() const { return name_; }
    QToolButton* folderMenu() const { return folder_; }
    // The folder menu sits on a line of its own above the closing line, which has no room for it
    // (a large text size, a long folder name).
    bool folderWrapped() const;
    // "Choose Folder…" in the folder menu.
    void chooseFolder();
    void create();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    // Puts the folder menu where it fits: first on the closing line, else on its own line.
    void placeFolder();

    PrototypeStore& store_;
    ProjectSheet request_;
    ProjectRules::NewProject values_;
    QLineEdit* name_;
    QToolButton* folder_;
    QHBoxLayout* folderLine_ = nullptr;
};

}  // namespace tovin
