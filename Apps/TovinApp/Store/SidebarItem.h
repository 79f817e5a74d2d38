#pragma once

#include <optional>

#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// What the main window shows: a task, a project, a routine, the plugins page or the settings.
struct SidebarItem {
    enum class Kind { task, project, routine, plugins, settings };

    Kind kind = Kind::plugins;
    std::optional<Uuid> id;  // for a task, project or routine

    static SidebarItem task(const Uuid& id) { return SidebarItem{Kind::task, id}; }
    static SidebarItem project(const Uuid& id) { return SidebarItem{Kind::project, id}; }
    static SidebarItem routine(const Uuid& id) { return SidebarItem{Kind::routine, id}; }

    friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

}  // namespace tovin
