#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "TovinApp/Projects/ProjectRules.h"
#include "TovinCore/Projects/Project.h"

class QFileDialog;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace tovin {

class AttachmentChips;
class Composer;
class Dictation;
class LinkButton;
class PrototypeStore;
class SidebarDelegate;
class SidebarModel;
class WorkWithButton;
class WritingWatch;

// A project's page: its name and folder ("Show in Folder", or "Folder not found" with "Choose
// Folder…"), its tasks newest first as the sidebar draws them (a click opens one, the remove
// button deletes it), and a composer that starts a new task in the project, with the chooser
// locked to the project and the assistant picker beside it. The page keeps what is typed and
// attached while the main window hands it each new copy of the project.
//
// Threads: the main thread only.
class ProjectPage final : public QWidget {
  public:
    struct Services {
        Dictation* dictation = nullptr;             // none: the microphone only shows off
        std::function<QWidget*()> assistantPicker;  // none: no picker
        // Asks for files to attach; none: Qt's file dialog. Empty result: nothing chosen.
        std::function<std::vector<Url>(QWidget*)> chooseFiles;
        // Shows the folder in the file manager; none: ExternalOpen::reveal.
        std::function<void(const Url&)> reveal;
    };

    ProjectPage(PrototypeStore& store, Project project, Services services,
                QWidget* parent = nullptr);
    ~ProjectPage() override;

    // The project's newest copy from the store.
    void setProject(Project project);
    const Project& project() const { return project_; }
    const ProjectRules::Composer& draft() const { return draft_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* pathLabel() const { return path_; }
    LinkButton* showInFolder() const { return show_; }
    QLabel* missingLabel() const { return missing_; }
    LinkButton* chooseFolderLink() const { return choose_; }
    QListView* taskList() const { return tasks_; }
    QWidget* placeholder() const { return placeholder_; }
    Composer* composer() const { return composer_; }
    WorkWithButton* workWith() const { return workWith_; }
    AttachmentChips* chips() const { return chips_; }
    // The files chooser's result: files not attached yet are added.
    void attach(const std::vector<Url>& files);
    void send();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void refreshMic();

    PrototypeStore& store_;
    Project project_;
    Services services_;
    ProjectRules::Composer draft_;
    QLabel* name_ = nullptr;
    QWidget* folderIcon_ = nullptr;
    QVBoxLayout* header_ = nullptr;
    QLabel* path_ = nullptr;
    LinkButton* show_ = nullptr;
    QLabel* missingIcon_ = nullptr;
    QLabel* missing_ = nullptr;
    LinkButton* choose_ = nullptr;
    QWidget* tasksCard_ = nullptr;
    QListView* tasks_ = nullptr;
    SidebarModel* model_ = nullptr;
    SidebarDelegate* delegate_ = nullptr;
    QWidget* placeholder_ = nullptr;
    AttachmentChips* chips_ = nullptr;
    Composer* composer_ = nullptr;
    WorkWithButton* workWith_ = nullptr;
    std::unique_ptr<WritingWatch> watch_;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
