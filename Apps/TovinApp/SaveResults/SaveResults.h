#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "TovinCore/Projects/Project.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

class QAbstractButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tovin {

// The saving row of a finished task's results: "Not saved yet" with a button that copies what the
// task made into a folder the person picks (or, for a task in a project, straight into the
// project's folder), then where the files went with a way to show them. What it shows is view
// state: a row made anew (another task, the page opened again) offers saving again.
//
// The copy runs on a worker while the row is disabled; its outcome comes back on the main executor
// and is dropped once the row is gone.
//
// Threads: the main thread; the text rules run anywhere.
class SaveResults final : public QWidget {
  public:
    struct Services {
        std::shared_ptr<MainExecutor> main;
        // Asks for one folder, modally; nothing when the person cancels.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFolder;
        // Runs blocking work off the main thread.
        std::function<void(std::function<void()>)> background;
        // Shows the folder, selected, in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        // Where the tasks' own folders are; only files in them are saved.
        std::filesystem::path tasks;

        // The app's: its folder dialog, Qt's worker pool, the file manager.
        static Services standard(std::shared_ptr<MainExecutor> main);
    };

    // The app's folder dialog: one folder, which may be made new in it, accepted with "Save Here",
    // titled with what will happen; not the desktop's own dialog, whose portal may hand back a
    // copy's path instead of the folder.
    static std::optional<std::filesystem::path> chooseFolder(QWidget* parent);

    // "Save to…" for one file, else "Save 3 Files to…".
    static std::string saveTitle(int files);
    // "Save to Reports": the button of a task in a project.
    static std::string projectTitle(const std::string& project);
    // "Saved 1 file in Reports", "Saved 3 files in Reports": the folder's own name.
    static std::string savedText(int count, const std::filesystem::path& folder);

    // Whether the task has anything to save (the row is shown only then).
    static bool offers(const std::vector<TaskResult>& results, const std::filesystem::path& tasks);

    // `project`: the project the task belongs to, if any.
    SaveResults(TovinTask task, std::optional<Project> project, Services services,
                QWidget* parent = nullptr);
    ~SaveResults() override;

    // Copies the saveable results into `folder` (made first when missing).
    void saveInto(const std::filesystem::path& folder);
    // Asks for a folder and saves there; a cancel changes nothing.
    void saveElsewhere();

    bool busy() const { return busy_; }
    // The outcome shown: files copied and where; none while saving is offered.
    const std::optional<std::pair<int, std::filesystem::path>>& saved() const { return saved_; }

    // For tests and screenshots.
    QLabel* statusLabel() const { return status_; }
    // The save button (for a task in a project, its main part saves into the project's folder).
    QToolButton* saveButton() const { return save_; }
    // The project button's one menu item, "Save to…"; none without a project.
    QAction* elsewhereAction() const { return elsewhere_; }
    QAbstractButton* showButton() const { return show_; }

  private:
    void showOutcome();

    TovinTask task_;
    std::optional<Project> project_;
    Services services_;
    int files_ = 0;
    bool busy_ = false;
    std::optional<std::pair<int, std::filesystem::path>> saved_;
    QHBoxLayout* row_;
    QLabel* status_;
    QToolButton* save_ = nullptr;
    QAction* elsewhere_ = nullptr;
    QAbstractButton* show_ = nullptr;
    std::shared_ptr<SaveResults*> alive_;
};

}  // namespace tovin
