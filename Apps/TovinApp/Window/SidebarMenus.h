#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TovinCore/Projects/Project.h"
#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Specialists/Specialist.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Uuid.h"

class QMenu;
class QWidget;

namespace tovin {

class PrototypeStore;

// One item of a sidebar row's context menu, as plain data: the menus are built from the store
// each time one opens, so what they offer always follows the task's state, its marks and the
// projects; a `QMenu` only draws them (`render`).
struct MenuItem {
    enum class Kind { action, submenu, divider };

    Kind kind = Kind::action;
    std::string title;   // shown as written, as plain text
    std::string symbol;  // a `Symbol` name; empty: none
    bool destructive = false;
    std::vector<MenuItem> submenu;
    std::function<void()> action;

    static MenuItem divider() { return MenuItem{.kind = Kind::divider}; }
};

using MenuItems = std::vector<MenuItem>;

// What the menus ask of the window that shows them: its own view state (rename mode, the
// confirmations and sheets it presents) and the ways out of the app. Every member may be empty;
// an empty export leaves its item out.
struct SidebarMenuHost {
    std::function<void(const Uuid& task)> startRename;
    std::function<void(const TovinTask&)> askToDelete;
    std::function<void(const TovinTask&)> exportMarkdown;
    std::function<void(const TovinTask&)> exportJson;
    std::function<void(const Project&)> askToRenameProject;
    std::function<void(const Project&)> askToDeleteProject;
    std::function<void(const Routine&)> askToDeleteRoutine;
    // The specialist sheet for editing one.
    std::function<void(const Specialist&)> editSpecialist;
    // The home page (nothing selected).
    std::function<void()> newTask;
    // Shows a folder selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
};

// The context menus of the sidebar's rows. Each call reads the store as it is now; an item's
// action reads it again when chosen.
//
// Threads: the main thread only (the store's).
namespace SidebarMenus {

MenuItems rowMenu(PrototypeStore& store, const SidebarMenuHost& host, const TovinTask& task);
MenuItems projectMenu(PrototypeStore& store, const SidebarMenuHost& host, const Project& project);
MenuItems specialistMenu(PrototypeStore& store, const SidebarMenuHost& host,
                         const Specialist& specialist);
MenuItems routineMenu(PrototypeStore& store, const SidebarMenuHost& host, const Routine& routine);

// Replaces a project's folder with the one the person chooses; nothing when they cancel or when
// the project has gone meanwhile. Its tasks and files stay where they are.
void changeFolder(PrototypeStore& store, const Uuid& project);

// The titles of the items, "-" for a divider, for tests and traces.
std::vector<std::string> titles(const MenuItems& items);
// The first item with that title, looked for in submenus too; null when none.
const MenuItem* find(const MenuItems& items, const std::string& title);

// Draws the items into a new `QMenu` owned by `parent`; a destructive item is drawn in the
// destructive colour. The actions are copied into the menu.
QMenu* render(const MenuItems& items, QWidget* parent);

}  // namespace SidebarMenus

}  // namespace tovin
