#include "TovinApp/Window/SidebarMenus.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Routines/Schedule.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin::SidebarMenus {
namespace {

MenuItem menuAction(std::string title, std::string symbol, std::function<void()> action,
                    bool destructive = false) {
    return MenuItem{.kind = MenuItem::Kind::action,
                    .title = std::move(title),
                    .symbol = std::move(symbol),
                    .destructive = destructive,
                    .action = std::move(action)};
}

void call(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

void renderInto(QMenu& menu, const MenuItems& items) {
    for (const MenuItem& item : items) {
        const QString title = QString::fromStdString(item.title);
        QIcon icon;
        if (!item.symbol.empty()) {
            icon =
                item.destructive
                    ? QIcon(Symbol::pixmap(item.symbol, 16, qColor(systemColor(SystemColor::red)),
                                           menu.devicePixelRatioF()))
                    : Symbol::icon(item.symbol);
        }
        switch (item.kind) {
            case MenuItem::Kind::divider:
                menu.addSeparator();
                break;
            case MenuItem::Kind::submenu: {
                QMenu* inner = icon.isNull() ? menu.addMenu(title) : menu.addMenu(icon, title);
                renderInto(*inner, item.submenu);
                break;
            }
            case MenuItem::Kind::action: {
                QAction* action =
                    icon.isNull() ? menu.addAction(title) : menu.addAction(icon, title);
                QObject::connect(action, &QAction::triggered, &menu,
                                 [run = item.action] { call(run); });
                break;
            }
        }
    }
}

}  // namespace

MenuItems rowMenu(PrototypeStore& store, const SidebarMenuHost& host, const TovinTask& task) {
    MenuItems items;
    const Uuid id = task.id();
    const bool finished = hasEnded(task.state);
    PrototypeStore* const to = &store;
    if (finished) {
        items.push_back(menuAction(loc("Run Again"), "", [to, id] { to->retry(id); }));
        MenuItem repeat{.kind = MenuItem::Kind::submenu, .title = loc("Repeat")};
        for (const Schedule schedule : {Schedule::daily, Schedule::weekly, Schedule::monthly}) {
            repeat.submenu.push_back(menuAction(
                label(schedule), "", [to, id, schedule] { to->addRoutine(id, schedule); }));
        }
        items.push_back(std::move(repeat));
    } else {
        items.push_back(menuAction(loc("Stop"), "", [to, id] { to->stop(id); }));
    }
    items.push_back(MenuItem::divider());

    items.push_back(menuAction(loc("Rename"), "pencil", [rename = host.startRename, id] {
        if (rename) {
            rename(id);
        }
    }));
    MenuItem move{
        .kind = MenuItem::Kind::submenu, .title = loc("Move to Project"), .symbol = "folder"};
    const std::optional<Project> holder = store.projects().project(id);
    for (const Project& project : store.projects().projects) {
        if (holder && holder->id == project.id) {
            continue;
        }
        move.submenu.push_back(menuAction(project.name, "folder", [to, id, target = project.id] {
            ProjectList projects = to->projects();
            projects.move(id, target);
            to->setProjects(std::move(projects));
        }));
    }
    if (!move.submenu.empty()) {
        move.submenu.push_back(MenuItem::divider());
    }
    move.submenu.push_back(menuAction(loc("New Project…"), "folder.badge.plus", [to, id] {
        to->setProjectSheet(ProjectSheet{Uuid::random(), id, {}});
    }));
    items.push_back(std::move(move));
    if (holder) {
        items.push_back(menuAction(loc("Remove from Project"), "folder.badge.minus", [to, id] {
            ProjectList projects = to->projects();
            projects.remove(id);
            to->setProjects(std::move(projects));
        }));
    }
    items.push_back(MenuItem::divider());

    if (store.isPinned(id)) {
        items.push_back(
            menuAction(loc("Unpin"), "pin.slash", [to, id] { to->setPinned(id, false); }));
    } else {
        items.push_back(menuAction(loc("Pin"), "pin", [to, id] { to->setPinned(id, true); }));
    }
    if (store.isArchived(id)) {
        items.push_back(menuAction(loc("Unarchive"), "tray.and.arrow.up",
                                   [to, id] { to->setArchived(id, false); }));
    } else if (finished) {
        items.push_back(
            menuAction(loc("Archive"), "archivebox", [to, id] { to->setArchived(id, true); }));
    }
    items.push_back(MenuItem::divider());

    if (host.exportMarkdown || host.exportJson) {
        if (host.exportMarkdown) {
            items.push_back(menuAction(loc("Export Markdown…"), "doc.richtext",
                                       [save = host.exportMarkdown, task] { save(task); }));
        }
        if (host.exportJson) {
            items.push_back(menuAction(loc("Export JSON…"), "curlybraces",
                                       [save = host.exportJson, task] { save(task); }));
        }
        items.push_back(MenuItem::divider());
    }

    // The dialog words follow the task's state as it is when the person asks.
    items.push_back(menuAction(
        loc("Delete…"), "trash",
        [ask = host.askToDelete, task] {
            if (ask) {
                ask(task);
            }
        },
        true));
    return items;
}

MenuItems projectMenu(PrototypeStore& store, const SidebarMenuHost& host, const Project& project) {
    MenuItems items;
    PrototypeStore* const to = &store;
    const Uuid id = project.id;
    items.push_back(menuAction(loc("Open Project"), "folder",
                               [to, id] { to->setSelection(SidebarItem::project(id)); }));
    items.push_back(menuAction(loc("Rename…"), "pencil", [ask = host.askToRenameProject, project] {
        if (ask) {
            ask(project);
        }
    }));
    // The folder as the store holds it when chosen: a folder changed since the menu opened is
    // the one shown.
    items.push_back(menuAction(loc("Show in Folder"), "finder", [to, reveal = host.reveal, id] {
        if (!reveal) {
            return;
        }
        for (const Project& each : to->projects().projects) {
            if (each.id == id) {
                reveal(std::filesystem::path(each.folder.filePath()));
                return;
            }
        }
    }));
    items.push_back(menuAction(loc("Change Folder…"), "folder.badge.gearshape",
                               [to, id] { changeFolder(*to, id); }));
    items.push_back(MenuItem::divider());
    items.push_back(menuAction(
        loc("Delete Project…"), "trash",
        [ask = host.askToDeleteProject, project] {
            if (ask) {
                ask(project);
            }
        },
        true));
    return items;
}

MenuItems specialistMenu(PrototypeStore& store, const SidebarMenuHost& host,
                         const Specialist& specialist) {
    MenuItems items;
    PrototypeStore* const to = &store;
    const Uuid id = specialist.id;
    items.push_back(
        menuAction(loc("New Task with ") + specialist.name, "", [to, id, home = host.newTask] {
            to->setNextSpecialist(id);
            if (home) {
                home();
            } else {
                to->setSelection(std::nullopt);
            }
        }));
    items.push_back(menuAction(loc("Edit…"), "", [edit = host.editSpecialist, specialist] {
        if (edit) {
            edit(specialist);
        }
    }));
    items.push_back(MenuItem::divider());
    items.push_back(menuAction(
        loc("Delete Specialist"), "", [to, id] { to->deleteSpecialist(id); }, true));
    return items;
}

MenuItems routineMenu(PrototypeStore& store, const SidebarMenuHost& host, const Routine& routine) {
    MenuItems items;
    PrototypeStore* const to = &store;
    const Uuid id = routine.id();
    items.push_back(
        menuAction(loc("Edit"), "", [to, id] { to->setSelection(SidebarItem::routine(id)); }));
    items.push_back(
        menuAction(loc("Run Now"), "", [to, request = routine.request] { to->start(request); }));
    items.push_back(MenuItem::divider());
    items.push_back(menuAction(
        loc("Delete Routine…"), "",
        [ask = host.askToDeleteRoutine, routine] {
            if (ask) {
                ask(routine);
            }
        },
        true));
    return items;
}

void changeFolder(PrototypeStore& store, const Uuid& project) {
    const std::optional<Url> chosen = store.chooseFolder();
    if (!chosen) {
        return;
    }
    ProjectList projects = store.projects();
    for (Project& each : projects.projects) {
        if (each.id == project) {
            each.folder = *chosen;
            store.setProjects(std::move(projects));
            return;
        }
    }
}

std::vector<std::string> titles(const MenuItems& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const MenuItem& item : items) {
        out.push_back(item.kind == MenuItem::Kind::divider ? "-" : item.title);
    }
    return out;
}

const MenuItem* find(const MenuItems& items, const std::string& title) {
    for (const MenuItem& item : items) {
        if (item.kind != MenuItem::Kind::divider && item.title == title) {
            return &item;
        }
        if (const MenuItem* inner = find(item.submenu, title)) {
            return inner;
        }
    }
    return nullptr;
}

QMenu* render(const MenuItems& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    renderInto(*menu, items);
    return menu;
}

}  // namespace tovin::SidebarMenus
