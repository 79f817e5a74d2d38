#include "TovinApp/Window/MainWindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskExporter/TaskExporter.h"
#include "TovinApp/Window/MainWindowParts.h"
#include "TovinApp/Window/SidebarContent.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarEntries.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"

namespace tovin {

void MainWindow::showSelectionInList() {
    syncing_ = true;
    const std::optional<SidebarItem> selection = store_.selection();
    const int row = selection ? model_->rowOf(*selection) : -1;
    if (row < 0) {
        list_->selectionModel()->clear();
    } else {
        const QModelIndex index = model_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
    placeRowButtons();
}

void MainWindow::placeRowButtons() {
    for (QToolButton* button : rowButtons_) {
        button->hide();
        button->disconnect(this);
    }
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.front().row() >= model_->rowCount()) {
        return;
    }
    const SidebarEntry entry = model_->entry(selected.front().row());
    const auto buttons = SidebarDelegate::rowButtons(
        entry, list_->visualRect(model_->index(selected.front().row())));
    for (std::size_t i = 0; i < buttons.size() && i < rowButtons_.size(); ++i) {
        QToolButton* button = rowButtons_[i];
        const SidebarDelegate::RowButton& made = buttons[i];
        button->setGeometry(made.area);
        button->setToolTip(windowText(loc(made.help)));
        button->setAccessibleName(QString::fromStdString(made.title));
        const auto action = made.kind == SidebarDelegate::RowButton::Kind::unpin
                                ? rowActions_.unpin
                                : rowActions_.remove;
        connect(button, &QToolButton::clicked, this, [action, entry] {
            if (action) {
                action(entry);
            }
        });
        button->show();
    }
}

std::vector<SidebarRow> MainWindow::rows() const {
    // Read from the model's lines: a second list of every row would cost as much again.
    std::vector<SidebarRow> rows;
    for (const SidebarEntry& entry : model_->entries()) {
        if (entry.kind == SidebarEntry::Kind::task) {
            rows.push_back(entry.row);
        }
    }
    return rows;
}

void MainWindow::refreshSidebar() {
    Trace::count("MainWindow");
    const std::string search = search_->text().toStdString();
    const auto style = TaskExport::DateStyle::current();
    const Date now = Date::now();
    const SidebarContent content = SidebarContent::make(store_, search, now, style.timeZone);
    const text::DateText dates = text::DateText::current();

    std::vector<SidebarEntry> entries =
        SidebarEntry::make(content, store_, SidebarOpen::read(*UserDefaults::standard()),
                           renamingTask_, now, dates, style.timeZone);
    const bool running = std::any_of(entries.begin(), entries.end(), [](const SidebarEntry& entry) {
        return entry.kind == SidebarEntry::Kind::task && entry.row.state == TaskState::running;
    });

    syncing_ = true;
    if (editorFor_ && editorFor_ != renamingTask_) {
        const int row = model_->rowOf(SidebarItem::task(*editorFor_));
        if (row >= 0) {
            list_->closePersistentEditor(model_->index(row));
        }
        editorFor_.reset();
    }
    model_->setEntries(std::move(entries));
    if (renamingTask_) {
        const int row = model_->rowOf(SidebarItem::task(*renamingTask_));
        if (row < 0) {
            renamingTask_.reset();
        } else if (!list_->isPersistentEditorOpen(model_->index(row))) {
            list_->openPersistentEditor(model_->index(row));
            if (QWidget* field = list_->indexWidget(model_->index(row))) {
                field->setFocus();
            }
            editorFor_ = renamingTask_;
        }
    }
    syncing_ = false;
    showSelectionInList();
    if (running && !tick_->isActive()) {
        tick_->start();
    } else if (!running) {
        tick_->stop();
    }

    switch (content.empty) {
        case SidebarContent::Empty::restoring:
            empty_->setText(windowText(loc("Loading…")));
            break;
        case SidebarContent::Empty::noTasksYet:
            empty_->setText(windowText(loc("No Tasks Yet")) + "\n" +
                            windowText(loc("Your tasks show up here.")));
            break;
        case SidebarContent::Empty::noResults:
            empty_->setText(windowText(loc("No Results for “")) + search_->text() +
                            windowText(loc("”")));
            break;
        case SidebarContent::Empty::none:
            break;
    }
    empty_->setVisible(content.empty != SidebarContent::Empty::none);
    empty_->setGeometry(list_->rect());
    empty_->raise();
}

bool MainWindow::animates() const {
    return tick_->isActive();
}

void MainWindow::tick() {
    delegate_->setPhase(static_cast<double>(clock_->elapsed()) / 1000.0);
    // Only the badges of running rows on screen are drawn again.
    const QRect visible = list_->viewport()->rect();
    const int first = std::max(0, list_->indexAt(visible.topLeft()).row());
    for (int row = first; row < model_->rowCount(); ++row) {
        const QRect rect = list_->visualRect(model_->index(row));
        if (rect.top() > visible.bottom()) {
            break;
        }
        const SidebarEntry& entry = model_->entry(row);
        if (entry.kind == SidebarEntry::Kind::task && entry.row.state == TaskState::running) {
            list_->viewport()->update(rect.left(), rect.top(), 48, rect.height());
        }
    }
}

void MainWindow::clicked(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    const SidebarEntry entry = model_->entry(row);
    switch (entry.kind) {
        case SidebarEntry::Kind::newTask:
            newTask();
            break;
        case SidebarEntry::Kind::specialist:
            store_.setNextSpecialist(entry.id);
            newTask();
            break;
        case SidebarEntry::Kind::newSpecialist:
            showSpecialistSheet(SpecialistSheetRequest{});
            break;
        case SidebarEntry::Kind::newProject:
            store_.setProjectSheet(ProjectSheet{});
            break;
        default:
            break;
    }
}

void MainWindow::showMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) {
        return;
    }
    const SidebarEntry entry = model_->entry(index.row());
    if (!entry.id) {
        return;
    }
    std::optional<MenuItems> items;
    switch (entry.kind) {
        case SidebarEntry::Kind::task:
            if (const auto task = store_.task(*entry.id)) {
                items = rowMenu(*task);
            }
            break;
        case SidebarEntry::Kind::project:
            for (const Project& project : store_.projects().projects) {
                if (project.id == *entry.id) {
                    items = projectMenu(project);
                    break;
                }
            }
            break;
        case SidebarEntry::Kind::specialist:
            items = specialistMenu(store_.specialists().specialist(*entry.id));
            break;
        case SidebarEntry::Kind::routine:
            for (const Routine& routine : store_.routines()) {
                if (routine.id() == *entry.id) {
                    items = routineMenu(routine);
                    break;
                }
            }
            break;
        default:
            break;
    }
    if (items) {
        QMenu* menu = SidebarMenus::render(*items, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    }
}

SidebarMenuHost MainWindow::menuHost() {
    SidebarMenuHost host;
    host.startRename = [this](const Uuid& task) { startRename(task); };
    host.askToDelete = [this](const TovinTask& task) { askToDelete(task); };
    host.askToRenameProject = [this](const Project& project) { askToRenameProject(project); };
    host.askToDeleteProject = [this](const Project& project) { askToDeleteProject(project); };
    host.askToDeleteRoutine = [this](const Routine& routine) { askToDeleteRoutine(routine); };
    host.editSpecialist = [this](const Specialist& specialist) {
        showSpecialistSheet(SpecialistSheetRequest{Uuid::random(), specialist});
    };
    host.exportMarkdown = [this](const TovinTask& task) {
        TaskExporter::save(task, TaskExporter::Format::markdown, this);
    };
    host.exportJson = [this](const TovinTask& task) {
        TaskExporter::save(task, TaskExporter::Format::json, this);
    };
    host.newTask = [this] { newTask(); };
    host.reveal = [](const std::filesystem::path& folder) { ExternalOpen::reveal({folder}); };
    return host;
}

MenuItems MainWindow::rowMenu(const TovinTask& task) {
    return SidebarMenus::rowMenu(store_, menuHost(), task);
}

MenuItems MainWindow::projectMenu(const Project& project) {
    return SidebarMenus::projectMenu(store_, menuHost(), project);
}

MenuItems MainWindow::specialistMenu(const Specialist& specialist) {
    return SidebarMenus::specialistMenu(store_, menuHost(), specialist);
}

MenuItems MainWindow::routineMenu(const Routine& routine) {
    return SidebarMenus::routineMenu(store_, menuHost(), routine);
}

void MainWindow::askToRenameProject(const Project& project) {
    if (renameDialog_) {
        renameDialog_->close();
    }
    newName_ = project.name;
    renaming_ = project;
    const Uuid id = project.id;
    auto* dialog = new RenameProjectSheet(this, newName_, [this, id](const std::string& name) {
        ProjectList projects = store_.projects();
        projects.rename(id, name);
        store_.setProjects(std::move(projects));
    });
    connect(dialog->nameField(), &QLineEdit::textChanged, this,
            [this](const QString& text) { newName_ = text.toStdString(); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (renameDialog_ == dialog) {
            renameDialog_ = nullptr;
            renaming_.reset();
        }
    });
    renameDialog_ = dialog;
    dialog->open();
}

void MainWindow::askToDeleteProject(const Project& project) {
    if (projectDialog_) {
        projectDialog_->close();
    }
    deletingProject_ = project;
    const Uuid id = project.id;
    auto* dialog = new ConfirmSheet(
        this, loc("Delete this project?"),
        SidebarDialogs::deleteProjectMessage(project.folder.lastPathComponent()), loc("Cancel"),
        loc("Delete Project"), [this, id] { store_.deleteProject(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (projectDialog_ == dialog) {
            projectDialog_ = nullptr;
            deletingProject_.reset();
        }
    });
    projectDialog_ = dialog;
    dialog->open();
}

void MainWindow::showSpecialistSheet(const SpecialistSheetRequest& request) {
    specialistSheet_ = request;
    presentSheets();
}

void MainWindow::presentSheets() {
    // A sheet hangs from a window on screen: requests made before that (the launch switches)
    // wait for it.
    if (!isVisible()) {
        return;
    }
    if (specialistSheet_ && specialistSheetShown_ != specialistSheet_->id) {
        if (specialistSheetView_) {
            specialistSheetView_->close();
        }
        Sheet* sheet = SidebarSheets::specialistSheet(store_, *specialistSheet_, this);
        const Uuid shown = specialistSheet_->id;
        specialistSheetShown_ = shown;
        connect(sheet, &QDialog::finished, this, [this, shown] {
            if (specialistSheet_ && specialistSheet_->id == shown) {
                specialistSheetView_ = nullptr;
                specialistSheet_.reset();
                specialistSheetShown_.reset();
            }
        });
        specialistSheetView_ = sheet;
        sheet->open();
    }
    const std::optional<ProjectSheet>& request = store_.projectSheet();
    if (request && projectSheetShown_ != request->id) {
        if (projectSheetView_) {
            projectSheetView_->close();
        }
        Sheet* sheet = SidebarSheets::newProjectSheet(store_, *request, this);
        const Uuid shown = request->id;
        projectSheetShown_ = shown;
        connect(sheet, &QDialog::finished, this, [this, shown] {
            if (store_.projectSheet() && store_.projectSheet()->id == shown) {
                projectSheetView_ = nullptr;
                projectSheetShown_.reset();
                store_.setProjectSheet(std::nullopt);
            }
        });
        projectSheetView_ = sheet;
        sheet->open();
    } else if (!request && projectSheetView_) {
        projectSheetShown_.reset();
        projectSheetView_->close();
    }
}

void MainWindow::startRename(const Uuid& task) {
    renamingTask_ = task;
    refreshSidebar();
}

void MainWindow::endRename(const Uuid& task, const std::optional<std::string>& name) {
    if (renamingTask_ != task) {
        return;
    }
    renamingTask_.reset();
    if (name) {
        store_.rename(task, *name);
    }
    refreshSidebar();
}

void MainWindow::askToDelete(const TovinTask& task) {
    if (deleteDialog_) {
        deleteDialog_->close();
    }
    deletingTask_ = task;
    const Uuid id = task.id();
    auto* dialog = new ConfirmSheet(this, SidebarDialogs::deleteTaskTitle(task.title),
                                    loc(SidebarDialogs::deleteTaskMessage), loc("Keep"),
                                    SidebarDialogs::deleteTaskButton(hasEnded(task.state)),
                                    [this, id] { store_.deleteTask(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (deleteDialog_ == dialog) {
            deleteDialog_ = nullptr;
            deletingTask_.reset();
        }
    });
    deleteDialog_ = dialog;
    dialog->open();
}

void MainWindow::askToDeleteRoutine(const Routine& routine) {
    if (routineDialog_) {
        routineDialog_->close();
    }
    deletingRoutine_ = routine;
    const Uuid id = routine.id();
    auto* dialog = new ConfirmSheet(
        this, loc("Delete this routine?"), SidebarDialogs::deleteRoutineMessage(routine.request),
        loc("Cancel"), loc("Delete Routine"), [this, id] { store_.deleteRoutine(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (routineDialog_ == dialog) {
            routineDialog_ = nullptr;
            deletingRoutine_.reset();
        }
    });
    routineDialog_ = dialog;
    dialog->open();
}

}  // namespace tovin
