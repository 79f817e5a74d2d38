#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinApp/Navigation/Navigator.h"
#include "TovinApp/Store/SidebarItem.h"
#include "TovinApp/Store/SpecialistSheetRequest.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarDialogs.h"
#include "TovinApp/Window/SidebarMenus.h"
#include "TovinApp/Window/SidebarRow.h"
#include "TovinCore/Projects/Project.h"
#include "TovinCore/Routines/Routine.h"

class QElapsedTimer;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace tovin {

class Announcer;
class Dictation;
class WalkthroughBar;
class ComputerPanel;
class FolderTree;
class HelpConnector;
class PermissionsMenu;
class ProjectPage;
class PrototypeStore;
class RoutineDetailView;
class TaskPage;
class SidebarDelegate;
class SidebarModel;

// The main window's content: the sidebar (tasks, specialists, projects, routines and search),
// the detail column routed by the store's selection, and the computer panel beside it.
//
// Threads: the main thread only.
class MainWindow final : public QWidget, public Navigator {
  public:
    // `openWindow` opens another window of the app by its scene id ("plugins", "settings").
    MainWindow(PrototypeStore& store, std::function<void(const std::string&)> openWindow,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The symbols the window may draw as it is first shown, its home page's too (names and
    // sizes), to draw ahead; the assistant picker it is given has its own.
    static std::vector<std::pair<std::string_view, int>> firstSymbols();

    // Nothing selected: the home page.
    void newTask();
    void setSearch(const QString& text);
    bool showsPanel() const override { return showsPanel_; }
    void setShowsPanel(bool on) override;

    // The rows' context menus, built afresh from the store each time one opens; `showMenu`
    // draws them.
    MenuItems rowMenu(const TovinTask& task);
    MenuItems projectMenu(const Project& project);
    MenuItems specialistMenu(const Specialist& specialist);
    MenuItems routineMenu(const Routine& routine);
    // Rename mode of a task's row: the row shows a name field; a name given is stored.
    void startRename(const Uuid& task);
    void endRename(const Uuid& task, const std::optional<std::string>& name);
    // The confirmations and sheets: each shows while its value is set, and any way of closing it
    // clears the value.
    void askToDelete(const TovinTask& task);
    void askToDeleteRoutine(const Routine& routine);
    void askToRenameProject(const Project& project);
    void askToDeleteProject(const Project& project);
    void showSpecialistSheet(const SpecialistSheetRequest& request);

    const std::optional<Uuid>& renamingTask() const { return renamingTask_; }
    const std::optional<TovinTask>& deletingTask() const { return deletingTask_; }
    const std::optional<Routine>& deletingRoutine() const { return deletingRoutine_; }
    const std::optional<Project>& renamingProject() const { return renaming_; }
    const std::optional<Project>& deletingProject() const { return deletingProject_; }
    const std::optional<SpecialistSheetRequest>& specialistSheet() const {
        return specialistSheet_;
    }
    // The open dialogs and sheets, for tests and pictures (null while none shows).
    ConfirmSheet* routineDialog() const { return routineDialog_; }
    ConfirmSheet* projectDialog() const { return projectDialog_; }
    RenameProjectSheet* renameDialog() const { return renameDialog_; }
    Sheet* specialistSheetView() const { return specialistSheetView_; }
    Sheet* projectSheetView() const { return projectSheetView_; }
    // The selected routine's page (null while no routine is shown).
    RoutineDetailView* routinePage() const { return routinePage_; }
    // The selected project's page (null while no project is shown).
    ProjectPage* projectPage() const { return projectPage_; }
    // The computer panel's tab: "browser", "files", "commands" or "activity". It is kept with
    // the window (the user defaults' "tovin.computerTab") for the next launch; the launch switch
    // "computerTab" overrides it for one run. Another text changes nothing.
    const std::string& computerTab() const { return computerTab_; }
    void setComputerTab(const std::string& tab) override;
    void openWindow(const std::string& scene) override;
    void openPreview(const Url& file) override;
    // What the window's first picture does without: the search field's clear button (its icon
    // comes from the desktop's icon theme, which is slow to read) and the hidden computer panel.
    // Called once the window is on screen; harmless again.
    void completeAfterShown();

    // The launch switches of this window, read by the main-window wiring at each show: the
    // specialist sheet ("new", or "edit" of the first own specialist), the next specialist by
    // name (an unknown name chooses the default one), and the computer panel's tab for this run.
    void applyLaunchSwitches(const std::optional<std::string>& sheet,
                             const std::optional<std::string>& specialist,
                             const std::optional<std::string>& computerTab);
    // Whether the shared tick that turns the running badges is going.
    bool animates() const;

    // For tests and screenshots.
    QListView* sidebar() const { return list_; }
    SidebarModel* sidebarModel() const { return model_; }
    ConfirmSheet* deleteDialog() const { return deleteDialog_; }
    QLabel* emptyState() const { return empty_; }
    HomePage* homePage() const { return home_; }
    QWidget* detail() const;
    // The selected task's page (null before a task was first shown).
    TaskPage* taskPage() const { return taskPage_; }
    // How the task page's help cards connect apps; the page is made again with it.
    void setHelpConnector(std::shared_ptr<HelpConnector> connector);
    // Dictation into the task page's composer, and the command bar whose microphone it shows
    // while push-to-talk runs; the page is made again with them.
    void setVoice(Dictation* dictation, std::shared_ptr<WalkthroughBar> bar);
    // The task rows the sidebar shows, top to bottom, as copies.
    std::vector<SidebarRow> rows() const;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void refreshSidebar();
    void clicked(int row);
    void showMenu(const QPoint& at);
    void tick();
    void selectionChanged();
    // Puts the selected row's small buttons (unpin, remove or delete) where the row shows them.
    void placeRowButtons();
    // Brings the window in front of the agent's browser and other windows when a task has just
    // begun to wait for the person (a sign-in, an approval, a question).
    void comeForward();
    void routeDetail();
    void remakeTaskPage();
    void showSelectionInList();
    SidebarMenuHost menuHost();
    // Shows the specialist and New Project sheets their requests ask for, once the window shows.
    void presentSheets();

    PrototypeStore& store_;
    std::function<void(const std::string&)> openWindow_;
    std::optional<SidebarItem> previous_;
    HomeDraft draft_;
    bool showsPanel_ = false;
    bool syncing_ = false;
    std::optional<Uuid> renamingTask_;
    std::optional<Uuid> editorFor_;
    std::optional<TovinTask> deletingTask_;
    std::optional<Routine> deletingRoutine_;
    std::optional<SpecialistSheetRequest> specialistSheet_;
    std::string computerTab_ = "browser";
    std::set<Uuid> waiting_;  // the tasks that wait for the person, as last seen
    SidebarDelegate::Actions rowActions_;
    std::vector<QToolButton*> rowButtons_;  // owned by the list's viewport
    QSplitter* split_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    SidebarModel* model_ = nullptr;
    SidebarDelegate* delegate_ = nullptr;
    QTimer* tick_ = nullptr;
    std::unique_ptr<QElapsedTimer> clock_;
    QPointer<ConfirmSheet> deleteDialog_;
    QPointer<ConfirmSheet> routineDialog_;
    QPointer<ConfirmSheet> projectDialog_;
    QPointer<RenameProjectSheet> renameDialog_;
    QPointer<Sheet> specialistSheetView_;
    QPointer<Sheet> projectSheetView_;
    std::optional<Uuid> specialistSheetShown_;  // the request the open sheet shows
    std::optional<Uuid> projectSheetShown_;
    std::optional<Project> renaming_;
    std::string newName_;
    std::optional<Project> deletingProject_;
    RoutineDetailView* routinePage_ = nullptr;
    ProjectPage* projectPage_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedWidget* details_ = nullptr;
    // The task page, kept while tasks are shown so what the person typed and the views of the
    // entries stay; it is given each new snapshot.
    TaskPage* taskPage_ = nullptr;
    std::shared_ptr<HelpConnector> helpConnector_;
    Dictation* dictation_ = nullptr;
    std::shared_ptr<WalkthroughBar> bar_;
    std::shared_ptr<Announcer> announcer_;
    HomePage* home_ = nullptr;
    QWidget* inspector_ = nullptr;
    QVBoxLayout* inspectorBox_ = nullptr;  // where the computer panel goes once made
    std::vector<std::shared_ptr<void>> tokens_;

    // The computer panel's files: the selected task's folder as a tree, read again whenever the
    // store's tasks change.
  public:
    // Makes the inline view of a web page a finished task made (the program's; none in tests).
    void setPageSection(PageSectionMaker maker) { pageSection_ = std::move(maker); }
    // Opens Tovin's preview of a file (the app's "preview" scene for that file).
    void setOpenPreview(std::function<void(const Url& file)> openPreview) {
        openPreview_ = std::move(openPreview);
    }
    // The tree of the selected task's folder while the panel shows its Files tab.
    FolderTree* folderTree() const;
    // The computer panel and its permissions menu, made at their first need: the panel shown, a
    // task selected, or the first window on screen.
    ComputerPanel* computerPanel();
    PermissionsMenu* permissionsMenu();
    // Makes the assistant picker of the composers (the home page's at once, each task page's).
    void setAssistantPicker(std::function<QWidget*()> make);

  private:
    // Hands the panel the selected task's newest snapshot.
    void refreshFiles();

    std::function<void(const Url& file)> openPreview_;
    std::function<QWidget*()> assistantPicker_;
    ComputerPanel* panel_ = nullptr;
    PermissionsMenu* permissions_ = nullptr;  // the panel's last slot, owned by the panel
    PageSectionMaker pageSection_;
};

}  // namespace tovin
