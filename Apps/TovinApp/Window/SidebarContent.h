#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/Store/TaskEntry.h"
#include "TovinCore/Projects/ProjectList.h"
#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Specialists/Specialist.h"
#include "TovinCore/Task/TaskList.h"

namespace tovin {

class PrototypeStore;

// The three task lists of the sidebar, from the store's data and the search text.
namespace SidebarLists {

// needsYou 0, running 1, waiting 2, every ended state 3.
int stateRank(TaskState state);
// The search text without the space separators and tabs at its ends (line breaks stay).
std::string query(std::string_view search);
// With an empty query: the tasks in no project, neither pinned nor archived. Otherwise every task
// whose title, or else request, holds the query (case ignored, accents count). Sorted by state
// rank, then newest first, keeping the store's order between equals.
// The lists point into `tasks`: they are read before the store changes again, and copying ten
// thousand entries on every refresh is what made the sidebar slow.
std::vector<const TaskEntry*> listedIn(const std::vector<TaskEntry>& tasks,
                                       const ProjectList& projects, const TaskMarks& marks,
                                       std::string_view search);
// The pinned (archived) tasks, newest first.
std::vector<const TaskEntry*> pinnedIn(const std::vector<TaskEntry>& tasks, const TaskMarks& marks);
std::vector<const TaskEntry*> archivedIn(const std::vector<TaskEntry>& tasks,
                                         const TaskMarks& marks);

// The same lists as copies.
std::vector<TaskEntry> listed(const std::vector<TaskEntry>& tasks, const ProjectList& projects,
                              const TaskMarks& marks, std::string_view search);
std::vector<TaskEntry> pinned(const std::vector<TaskEntry>& tasks, const TaskMarks& marks);
std::vector<TaskEntry> archived(const std::vector<TaskEntry>& tasks, const TaskMarks& marks);

}  // namespace SidebarLists

// What the sidebar holds, top to bottom, worked out once per refresh. Plain data: the sidebar's
// model turns it into rows, and tests read it directly. The task pointers point into the store's
// tasks and are valid until the store's tasks change.
struct SidebarContent {
    enum class Block { newTask, specialists, projects, pinned, day, archived, routines };
    enum class Empty { none, restoring, noTasksYet, noResults };

    struct Section {
        Block block = Block::day;
        std::string title;  // English, shown through loc(); empty for the New Task row
        std::optional<TaskDay> day;
        std::vector<const TaskEntry*> tasks;
        std::vector<Specialist> specialists;
        std::vector<Project> projects;
        std::vector<Routine> routines;
    };

    std::vector<Section> sections;
    Empty empty = Empty::none;

    // `search` as typed: any character, spaces included, hides every block but the days.
    static SidebarContent make(const PrototypeStore& store, std::string_view search, Date now,
                               std::string_view timeZone);
};

}  // namespace tovin
