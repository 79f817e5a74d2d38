#include "TovinApp/Window/MainWindow.h"

#include <QStackedWidget>

#include <nlohmann/json.hpp>

#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/ComputerPanel/PermissionsMenu.h"
#include "TovinApp/LiveReply/AtSpiAnnouncer.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/Window/MainWindowParts.h"
#include "TovinApp/Window/ProjectPage.h"
#include "TovinApp/Window/RoutineDetailView.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/FolderTree/FolderTree.h"

namespace tovin {

void MainWindow::selectionChanged() {
    const std::optional<SidebarItem> now = store_.selection();
    if (now &&
        (now->kind == SidebarItem::Kind::plugins || now->kind == SidebarItem::Kind::settings)) {
        openWindow_(now->kind == SidebarItem::Kind::plugins ? "plugins" : "settings");
        const bool previousWasWindow =
            previous_ && (previous_->kind == SidebarItem::Kind::plugins ||
                          previous_->kind == SidebarItem::Kind::settings);
        store_.setSelection(previousWasWindow ? std::nullopt : previous_);
        return;
    }
    previous_ = now;
    setShowsPanel(UserDefaults::standard()->boolean("panel"));
    // Project rows draw their own selection (and their options button with it).
    refreshSidebar();
    routeDetail();
    refreshFiles();
}

void MainWindow::refreshFiles() {
    const TovinTask* task = nullptr;
    const std::optional<SidebarItem> selection = store_.selection();
    if (selection && selection->kind == SidebarItem::Kind::task && selection->id) {
        task = store_.storedTask(*selection->id);
    }
    // A panel not made yet has nothing to show until a task is selected; it reads the selection
    // when it is made.
    if (panel_ == nullptr && task == nullptr) {
        return;
    }
    computerPanel()->setTask(task);
    permissions_->refresh();
}

FolderTree* MainWindow::folderTree() const {
    if (panel_ == nullptr) {
        return nullptr;
    }
    const std::optional<TovinTask>& task = panel_->task();
    if (!task || !task->folder) {
        return nullptr;
    }
    return panel_->treeOf(*task->folder);
}

void MainWindow::setAssistantPicker(std::function<QWidget*()> make) {
    assistantPicker_ = std::move(make);
    if (assistantPicker_) {
        home_->setAssistantPicker(assistantPicker_());
    }
}

void MainWindow::setHelpConnector(std::shared_ptr<HelpConnector> connector) {
    helpConnector_ = std::move(connector);
    remakeTaskPage();
}

void MainWindow::setVoice(Dictation* dictation, std::shared_ptr<WalkthroughBar> bar) {
    dictation_ = dictation;
    bar_ = std::move(bar);
    remakeTaskPage();
}

// Called by the app's wiring, never from inside the page: the old page goes at once, letting go of
// the approval it showed before the new one claims it.
void MainWindow::remakeTaskPage() {
    if (projectPage_ != nullptr) {
        details_->removeWidget(projectPage_);
        delete projectPage_;
        projectPage_ = nullptr;
        if (taskPage_ == nullptr) {
            routeDetail();
        }
    }
    if (taskPage_ != nullptr) {
        details_->removeWidget(taskPage_);
        delete taskPage_;
        taskPage_ = nullptr;
        routeDetail();
    }
}

void MainWindow::routeDetail() {
    const std::optional<SidebarItem> selection = store_.selection();
    // The routine page stays while a routine is shown, so what the person typed survives the
    // store's changes; it goes with the routine.
    std::optional<Routine> routine;
    if (selection && selection->kind == SidebarItem::Kind::routine && selection->id) {
        for (const Routine& each : store_.routines()) {
            if (each.id() == *selection->id) {
                routine = each;
                break;
            }
        }
    }
    // The project page likewise stays while its project is shown, for what is typed into it.
    std::optional<Project> project;
    if (selection && selection->kind == SidebarItem::Kind::project && selection->id) {
        for (const Project& each : store_.projects().projects) {
            if (each.id == *selection->id) {
                project = each;
                break;
            }
        }
    }
    for (int i = details_->count() - 1; i >= 1; --i) {
        QWidget* page = details_->widget(i);
        if (page == taskPage_ || (page == routinePage_ && routine) ||
            (page == projectPage_ && project && projectPage_->project().id == project->id)) {
            continue;
        }
        if (page == routinePage_) {
            routinePage_ = nullptr;
        }
        if (page == projectPage_) {
            projectPage_ = nullptr;
        }
        details_->removeWidget(page);
        page->deleteLater();
    }
    QWidget* page = nullptr;
    if (selection && selection->kind == SidebarItem::Kind::task && selection->id) {
        if (const TovinTask* task = store_.storedTask(*selection->id)) {
            if (taskPage_ == nullptr) {
                if (!announcer_) {
                    announcer_ = std::make_shared<AtSpiAnnouncer>(this);
                }
                TaskPage::Services services;
                services.main = store_.mainExecutor();
                services.connector = helpConnector_;
                services.dictation = dictation_;
                services.bar = bar_;
                services.announcer = announcer_;
                services.navigator = this;
                services.assistantPicker = assistantPicker_;
                services.pageSection = [this](const Url& page, int reload) -> PageSection* {
                    return pageSection_ ? pageSection_(page, reload) : nullptr;
                };
                taskPage_ = new TaskPage(store_, std::move(services));
                details_->addWidget(taskPage_);
            }
            taskPage_->setTask(*task);
            details_->setCurrentWidget(taskPage_);
            setWindowTitle(QString::fromStdString(taskPage_->title()));
            return;
        }
    } else if (project) {
        if (projectPage_ == nullptr) {
            ProjectPage::Services services;
            services.dictation = dictation_;
            services.assistantPicker = assistantPicker_;
            projectPage_ = new ProjectPage(store_, *project, std::move(services));
            details_->addWidget(projectPage_);
        } else {
            projectPage_->setProject(*project);
        }
        details_->setCurrentWidget(projectPage_);
        setWindowTitle(QString::fromStdString(project->name));
        return;
    } else if (routine) {
        if (routinePage_ == nullptr) {
            routinePage_ = new RoutineDetailView(store_, *routine);
            details_->addWidget(routinePage_);
        } else {
            routinePage_->setRoutine(*routine);
        }
        details_->setCurrentWidget(routinePage_);
        setWindowTitle(routinePage_->windowTitle());
        return;
    }
    setWindowTitle(windowText(loc("Tovin")));
    if (page != nullptr) {
        details_->addWidget(page);
        details_->setCurrentWidget(page);
        return;
    }
    if (!selection && store_.restoring()) {
        auto* blank = new QWidget;
        details_->addWidget(blank);
        details_->setCurrentWidget(blank);
        return;
    }
    if (details_->currentIndex() != 0) {
        home_->appear();
    }
    details_->setCurrentIndex(0);
}

void MainWindow::applyLaunchSwitches(const std::optional<std::string>& sheet,
                                     const std::optional<std::string>& specialist,
                                     const std::optional<std::string>& computerTab) {
    const std::vector<Specialist> others = store_.specialists().others();
    if (sheet == "new") {
        specialistSheet_ = SpecialistSheetRequest{};
    } else if (sheet == "edit") {
        SpecialistSheetRequest request;
        if (!others.empty()) {
            request.editing = others.front();
        }
        specialistSheet_ = request;
    }
    if (specialist) {
        std::optional<Uuid> chosen;
        for (const Specialist& each : others) {
            if (each.name == *specialist) {
                chosen = each.id;
                break;
            }
        }
        store_.setNextSpecialist(chosen);
    }
    if (computerTab && ComputerTabs::fromRaw(*computerTab)) {
        computerTab_ = *computerTab;
    }
    if (panel_ != nullptr) {
        panel_->setTab(*ComputerTabs::fromRaw(computerTab_));
    }
    // The switches come once the window shows: the sheet asked for opens now.
    if (sheet == "new" || sheet == "edit") {
        presentSheets();
    }
}

void MainWindow::setComputerTab(const std::string& tab) {
    const std::optional<ComputerTab> known = ComputerTabs::fromRaw(tab);
    if (!known) {
        return;
    }
    computerTab_ = tab;
    if (panel_ != nullptr) {
        panel_->setTab(*known);
    }
    // Defaults that can't be written keep the tab for this run only.
    UserDefaults::standard()->trySet("tovin.computerTab", tab);
}

}  // namespace tovin
