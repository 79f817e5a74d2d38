#include "TovinApp/Window/SidebarEntries.h"

#include <nlohmann/json.hpp>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

const char* sidebarOpenKey(SidebarContent::Block block) {
    switch (block) {
        case SidebarContent::Block::specialists:
            return "specialistsOpen";
        case SidebarContent::Block::projects:
            return "projectsOpen";
        case SidebarContent::Block::archived:
            return "archivedOpen";
        default:
            return nullptr;
    }
}

bool sidebarFlag(const UserDefaults& defaults, const char* key, bool fallback) {
    return defaults.get(key) ? defaults.boolean(key) : fallback;
}

}  // namespace

SidebarOpen SidebarOpen::read(const UserDefaults& defaults) {
    SidebarOpen open;
    open.specialists = sidebarFlag(defaults, "specialistsOpen", true);
    open.projects = sidebarFlag(defaults, "projectsOpen", true);
    open.archived = sidebarFlag(defaults, "archivedOpen", false);
    return open;
}

bool SidebarOpen::isOpen(SidebarContent::Block block) const {
    switch (block) {
        case SidebarContent::Block::specialists:
            return specialists;
        case SidebarContent::Block::projects:
            return projects;
        case SidebarContent::Block::archived:
            return archived;
        default:
            return true;
    }
}

void SidebarOpen::toggle(UserDefaults& defaults, SidebarContent::Block block) {
    if (const char* key = sidebarOpenKey(block)) {
        defaults.trySet(key, !read(defaults).isOpen(block));
    }
}

std::optional<SidebarItem> SidebarEntry::tag() const {
    if (!id) {
        return std::nullopt;
    }
    switch (kind) {
        case Kind::task:
            return SidebarItem::task(*id);
        case Kind::project:
            return SidebarItem::project(*id);
        case Kind::routine:
            return SidebarItem::routine(*id);
        default:
            return std::nullopt;
    }
}

bool SidebarEntry::samePlace(const SidebarEntry& other) const {
    return kind == other.kind && block == other.block && id == other.id &&
           (kind != Kind::header || text == other.text);
}

std::vector<SidebarEntry> SidebarEntry::make(const SidebarContent& content,
                                             const PrototypeStore& store, const SidebarOpen& open,
                                             const std::optional<Uuid>& renaming, Date now,
                                             const text::DateText& dates,
                                             std::string_view timeZone) {
    using Block = SidebarContent::Block;
    // Room for every line at once: a list of many tasks is not left with up to twice the room.
    std::size_t lines = 0;
    for (const SidebarContent::Section& section : content.sections) {
        lines += 2;
        if (open.isOpen(section.block)) {
            lines += section.specialists.size() + section.projects.size() +
                     section.routines.size() + section.tasks.size();
        }
    }
    std::vector<SidebarEntry> entries;
    entries.reserve(lines);
    SidebarTimes times(now, dates, timeZone);
    const std::optional<SidebarItem>& selection = store.selection();
    for (const SidebarContent::Section& section : content.sections) {
        if (section.block == Block::newTask) {
            entries.push_back(SidebarEntry{Kind::newTask, section.block, "New Task"});
            continue;
        }
        SidebarEntry header{Kind::header, section.block, section.title};
        header.collapsible = sidebarOpenKey(section.block) != nullptr;
        header.open = open.isOpen(section.block);
        entries.push_back(header);
        if (!header.open) {
            continue;
        }
        switch (section.block) {
            case Block::specialists:
                for (const Specialist& specialist : section.specialists) {
                    SidebarEntry row{Kind::specialist, section.block, specialist.name};
                    row.id = specialist.id;
                    const auto latest = SidebarActions::latestTask(store, specialist.id);
                    if (latest) {
                        row.detail = latest->title;
                    }
                    row.specialist = SpecialistRow::make(specialist, latest, dates);
                    entries.push_back(std::move(row));
                }
                if (section.specialists.empty()) {
                    entries.push_back(
                        SidebarEntry{Kind::newSpecialist, section.block, "New Specialist"});
                }
                break;
            case Block::projects:
                for (const Project& project : section.projects) {
                    SidebarEntry row{Kind::project, section.block, project.name};
                    row.id = project.id;
                    row.isSelected = selection == SidebarItem::project(project.id);
                    row.project = ProjectRow::make(project, row.isSelected);
                    entries.push_back(std::move(row));
                }
                if (section.projects.empty()) {
                    entries.push_back(SidebarEntry{Kind::newProject, section.block, "New Project"});
                }
                break;
            case Block::routines:
                for (const Routine& routine : section.routines) {
                    SidebarEntry row{Kind::routine, section.block, routine.request};
                    row.id = routine.id();
                    row.detail = RoutineForm::summary(routine.schedule, routine.nextRun, dates);
                    entries.push_back(std::move(row));
                }
                break;
            default:
                for (const TaskEntry* task : section.tasks) {
                    SidebarEntry row{Kind::task, section.block};
                    row.id = task->id();
                    row.row =
                        SidebarRow::make(*task, selection == SidebarItem::task(task->id()),
                                         store.isPinned(task->id()), renaming == task->id(), times);
                    entries.push_back(std::move(row));
                }
                break;
        }
    }
    return entries;
}

namespace SidebarActions {

std::optional<TaskEntry> latestTask(const PrototypeStore& store, const Uuid& specialist) {
    const auto& assignments = store.specialists().assignments;
    const TaskEntry* latest = nullptr;
    for (const TaskEntry& task : store.tasks()) {
        const auto found = assignments.find(task.id());
        if (found == assignments.end() || found->second != specialist) {
            continue;
        }
        if (latest == nullptr || task.created > latest->created) {
            latest = &task;
        }
    }
    return latest != nullptr ? std::optional<TaskEntry>(*latest) : std::nullopt;
}

bool dropOnProject(PrototypeStore& store, const Uuid& project,
                   const std::vector<std::string>& strings) {
    std::vector<Uuid> kept;
    for (const std::string& text : strings) {
        const std::optional<Uuid> id = Uuid::parse(text);
        if (id && store.entry(*id) != nullptr) {
            kept.push_back(*id);
        }
    }
    for (const Uuid& id : kept) {
        ProjectList projects = store.projects();
        projects.move(id, project);
        store.setProjects(std::move(projects));
    }
    return !kept.empty();
}

}  // namespace SidebarActions

}  // namespace tovin
