#include "TovinMac/Window/SidebarContent.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "TovinMac/Store/PrototypeStore.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace SidebarLists {
namespace {

bool isSidebarBlank(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::vector<TovinTask> sidebarNewestFirst(std::vector<TovinTask> tasks) {
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const TovinTask& a, const TovinTask& b) { return a.created > b.created; });
    return tasks;
}

std::vector<TovinTask> sidebarMarked(const std::vector<TovinTask>& tasks,
                                     const std::set<Uuid>& marked) {
    std::vector<TovinTask> kept;
    for (const TovinTask& task : tasks) {
        if (marked.contains(task.id())) {
            kept.push_back(task);
        }
    }
    return sidebarNewestFirst(std::move(kept));
}

}  // namespace

int stateRank(TaskState state) {
    switch (state) {
        case TaskState::needsYou:
            return 0;
        case TaskState::running:
            return 1;
        case TaskState::waiting:
            return 2;
        default:
            return 3;
    }
}

std::string query(std::string_view search) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(search.data());
    const auto length = static_cast<std::int32_t>(search.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (!isSidebarBlank(c)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (!isSidebarBlank(c)) {
            break;
        }
        end = previous;
    }
    return std::string(
        search.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::vector<TovinTask> listed(const std::vector<TovinTask>& tasks, const ProjectList& projects,
                              const TaskMarks& marks, std::string_view search) {
    const std::string wanted = query(search);
    std::set<Uuid> members;
    for (const Project& project : projects.projects) {
        members.insert(project.taskIDs.begin(), project.taskIDs.end());
    }
    std::vector<TovinTask> kept;
    for (const TovinTask& task : tasks) {
        const bool keep = wanted.empty() ? !members.contains(task.id()) &&
                                               !marks.archived.contains(task.id()) &&
                                               !marks.pinned.contains(task.id())
                                         : text::containsCaseInsensitive(task.title, wanted) ||
                                               text::containsCaseInsensitive(task.request, wanted);
        if (keep) {
            kept.push_back(task);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TovinTask& a, const TovinTask& b) {
        const int rankA = stateRank(a.state);
        const int rankB = stateRank(b.state);
        return rankA != rankB ? rankA < rankB : a.created > b.created;
    });
    return kept;
}

std::vector<TovinTask> pinned(const std::vector<TovinTask>& tasks, const TaskMarks& marks) {
    return sidebarMarked(tasks, marks.pinned);
}

std::vector<TovinTask> archived(const std::vector<TovinTask>& tasks, const TaskMarks& marks) {
    return sidebarMarked(tasks, marks.archived);
}

}  // namespace SidebarLists

SidebarContent SidebarContent::make(const PrototypeStore& store, std::string_view search, Date now,
                                    std::string_view timeZone) {
    SidebarContent content;
    const bool searching = !search.empty();
    const std::vector<TovinTask> listed =
        SidebarLists::listed(store.tasks(), store.projects(), store.marks(), search);
    if (!searching) {
        content.sections.push_back(Section{Block::newTask, "", std::nullopt, {}, {}, {}, {}});
        Section specialists{Block::specialists, "Specialists", std::nullopt, {}, {}, {}, {}};
        specialists.specialists = store.specialists().others();
        content.sections.push_back(std::move(specialists));
        Section projects{Block::projects, "Projects", std::nullopt, {}, {}, {}, {}};
        projects.projects = store.projects().projects;
        content.sections.push_back(std::move(projects));
        std::vector<TovinTask> pinned = SidebarLists::pinned(store.tasks(), store.marks());
        if (!pinned.empty()) {
            content.sections.push_back(
                Section{Block::pinned, "Pinned", std::nullopt, std::move(pinned), {}, {}, {}});
        }
    }
    for (auto& [day, tasks] : TaskDays::group(listed, now, timeZone)) {
        content.sections.push_back(Section{
            Block::day, std::string(TaskDays::label(day)), day, std::move(tasks), {}, {}, {}});
    }
    if (!searching) {
        std::vector<TovinTask> archived = SidebarLists::archived(store.tasks(), store.marks());
        if (!archived.empty()) {
            const std::string title = "Archived (" + std::to_string(archived.size()) + ")";
            content.sections.push_back(
                Section{Block::archived, title, std::nullopt, std::move(archived), {}, {}, {}});
        }
        if (!store.routines().empty()) {
            Section routines{Block::routines, "Routines", std::nullopt, {}, {}, {}, {}};
            routines.routines = store.routines();
            content.sections.push_back(std::move(routines));
        }
    }
    if (store.restoring() && store.tasks().empty()) {
        content.empty = Empty::restoring;
    } else if (store.tasks().empty() && store.routines().empty() &&
               store.projects().projects.empty()) {
        content.empty = Empty::noTasksYet;
    } else if (searching && listed.empty()) {
        content.empty = Empty::noResults;
    }
    return content;
}

}  // namespace tovin
