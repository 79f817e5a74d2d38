#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Projects/Project.h"
#include "TovinCore/Routines/Routine.h"
#include "TovinMac/Store/SidebarItem.h"
#include "TovinMac/Store/SpecialistSheetRequest.h"
#include "TovinMac/Window/HomePage.h"
#include "TovinMac/Window/SidebarRow.h"

class QElapsedTimer;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tovin {

class HelpRow;
class StepGroup;
class WorkingIndicator;
class PrototypeStore;
class SidebarDelegate;
class SidebarModel;

// The button that shows or hides the computer panel.
class PanelToggle final : public QWidget {
  public:
    PanelToggle(std::function<bool()> isOn, std::function<void(bool)> setOn,
                QWidget* parent = nullptr);
    void refresh();
    QToolButton* button() const { return button_; }

  private:
    std::function<bool()> isOn_;
    std::function<void(bool)> setOn_;
    QToolButton* button_;
};

// The main window's content: the sidebar (tasks, specialists, projects, routines and search),
// the detail column routed by the store's selection, and the computer panel beside it.
//
// Threads: the main thread only.
class MainWindow final : public QWidget {
  public:
    // `openWindow` opens another window of the app by its scene id ("plugins", "settings").
    MainWindow(PrototypeStore& store, std::function<void(const std::string&)> openWindow,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Nothing selected: the home page.
    void newTask();
    void setSearch(const QString& text);
    bool showsPanel() const { return showsPanel_; }
    void setShowsPanel(bool on);

    // The task row's context menu, built afresh from the store (the caller owns it).
    QMenu* rowMenu(const TovinTask& task);
    // Rename mode of a task's row: the row shows a name field; a name given is stored.
    void startRename(const Uuid& task);
    void endRename(const Uuid& task, const std::optional<std::string>& name);
    // Asks before deleting the task (the dialog is open while `deletingTask` is set).
    void askToDelete(const TovinTask& task);
    void askToDeleteRoutine(const Routine& routine);
    // The context menus of the other rows (the caller owns them).
    QMenu* projectMenu(const Project& project);
    QMenu* specialistMenu(const Specialist& specialist);
    QMenu* routineMenu(const Routine& routine);
    void askToRenameProject(const Project& project);
    void askToDeleteProject(const Project& project);

    const std::optional<Uuid>& renamingTask() const { return renamingTask_; }
    const std::optional<TovinTask>& deletingTask() const { return deletingTask_; }
    const std::optional<Routine>& deletingRoutine() const { return deletingRoutine_; }
    const std::optional<SpecialistSheetRequest>& specialistSheet() const {
        return specialistSheet_;
    }
    // The computer panel's tab: "browser", "files", "commands" or "activity".
    const std::string& computerTab() const { return computerTab_; }
    // Whether the shared tick that turns the running badges is going.
    bool animates() const;

    // For tests and screenshots.
    QListView* sidebar() const { return list_; }
    SidebarModel* sidebarModel() const { return model_; }
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    QLabel* emptyState() const { return empty_; }
    HomePage* homePage() const { return home_; }
    QWidget* detail() const;
    const std::vector<SidebarRow>& rows() const { return rows_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshSidebar();
    void readLaunchSwitches();
    void clicked(int row);
    void showMenu(const QPoint& at);
    void tick();
    void selectionChanged();
    void routeDetail();
    void dropHelpRow();
    void showSelectionInList();

    PrototypeStore& store_;
    std::function<void(const std::string&)> openWindow_;
    std::optional<SidebarItem> previous_;
    HomeDraft draft_;
    bool showsPanel_ = false;
    bool syncing_ = false;
    std::vector<SidebarRow> rows_;
    std::optional<Uuid> renamingTask_;
    std::optional<Uuid> editorFor_;
    std::optional<TovinTask> deletingTask_;
    std::optional<Routine> deletingRoutine_;
    std::optional<SpecialistSheetRequest> specialistSheet_;
    std::string computerTab_ = "browser";
    QSplitter* split_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    SidebarModel* model_ = nullptr;
    SidebarDelegate* delegate_ = nullptr;
    QTimer* tick_ = nullptr;
    std::unique_ptr<QElapsedTimer> clock_;
    QMessageBox* deleteDialog_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedWidget* details_ = nullptr;
    // The selected task's help row, kept across page rebuilds while it asks the same thing, so
    // what the person is typing stays.
    QPointer<HelpRow> helpRow_;
    // The selected task's step groups (by the first step of their stretch) and working line,
    // kept across page rebuilds so open steps, expanded groups and the running clock stay.
    struct StandInViews;
    std::unique_ptr<StandInViews> standIn_;
    HomePage* home_ = nullptr;
    QWidget* inspector_ = nullptr;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
