#include "TovinApp/Window/SidebarContent.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace SidebarLists {
namespace {

bool isSidebarBlank(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::vector<const TaskEntry*> sidebarMarked(const std::vector<TaskEntry>& tasks,
                                            const std::set<Uuid>& marked) {
    std::vector<const TaskEntry*> kept;
    for (const TaskEntry& task : tasks) {
        if (marked.contains(task.id())) {
            kept.push_back(&task);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TaskEntry* a, const TaskEntry* b) {
        return a->created > b->created;
    });
    return kept;
}

std::vector<TaskEntry> sidebarCopies(const std::vector<const TaskEntry*>& tasks) {
    std::vector<TaskEntry> copies;
    copies.reserve(tasks.size());
    for (const TaskEntry* task : tasks) {
        copies.push_back(*task);
    }
    return copies;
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

std::vector<const TaskEntry*> listedIn(const std::vector<TaskEntry>& tasks,
                                       const ProjectList& projects, const TaskMarks& marks,
                                       std::string_view search) {
    const std::string wanted = query(search);
    std::set<Uuid> members;
    for (const Project& project : projects.projects) {
        members.insert(project.taskIDs.begin(), project.taskIDs.end());
    }
    std::vector<const TaskEntry*> kept;
    kept.reserve(tasks.size());
    for (const TaskEntry& task : tasks) {
        const bool keep = wanted.empty() ? !members.contains(task.id()) &&
                                               !marks.archived.contains(task.id()) &&
                                               !marks.pinned.contains(task.id())
                                         : text::containsCaseInsensitive(task.title, wanted) ||
                                               text::containsCaseInsensitive(task.request, wanted);
        if (keep) {
            kept.push_back(&task);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const TaskEntry* a, const TaskEntry* b) {
        const int rankA = stateRank(a->state);
        const int rankB = stateRank(b->state);
        return rankA != rankB ? rankA < rankB : a->created > b->created;
    });
    return kept;
}

std::vector<const TaskEntry*> pinnedIn(const std::vector<TaskEntry>& tasks,
                                       const TaskMarks& marks) {
    return sidebarMarked(tasks, marks.pinned);
}

std::vector<const TaskEntry*> archivedIn(const std::vector<TaskEntry>& tasks,
                                         const TaskMarks& marks) {
    return sidebarMarked(tasks, marks.archived);
}

std::vector<TaskEntry> listed(const std::vector<TaskEntry>& tasks, const ProjectList& projects,
                              const TaskMarks& marks, std::string_view search) {
    return sidebarCopies(listedIn(tasks, projects, marks, search));
}

std::vector<TaskEntry> pinned(const std::vector<TaskEntry>& tasks, const TaskMarks& marks) {
    return sidebarCopies(pinnedIn(tasks, marks));
}

std::vector<TaskEntry> archived(const std::vector<TaskEntry>& tasks, const TaskMarks& marks) {
    return sidebarCopies(archivedIn(tasks, marks));
}

}  // namespace SidebarLists

namespace {

// The starts of today, yesterday, 7 and 30 days back, worked out once per refresh: a task's day
// group is then a comparison of its creation date with them (the same rule as TaskDays::of, whole
// calendar days between the starts of the two days, without a calendar per task).
std::optional<std::array<Date, 4>> sidebarDayStarts(Date now, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))),
        status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    std::array<Date, 4> starts{};
    const int back[] = {0, 1, 7, 30};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        calendar.setTime(now.unixSeconds() * 1000.0, status);
        calendar.add(UCAL_DATE, -back[i], status);
        calendar.set(UCAL_HOUR_OF_DAY, 0);
        calendar.set(UCAL_MINUTE, 0);
        calendar.set(UCAL_SECOND, 0);
        calendar.set(UCAL_MILLISECOND, 0);
        const UDate start = calendar.getTime(status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        starts[i] = Date::fromUnix(start / 1000.0);
    }
    return starts;
}

std::vector<std::pair<TaskDay, std::vector<const TaskEntry*>>> sidebarDays(
    const std::vector<const TaskEntry*>& tasks, Date now, std::string_view timeZone) {
    std::array<std::vector<const TaskEntry*>, 5> groups;
    const auto starts = sidebarDayStarts(now, timeZone);
    for (const TaskEntry* task : tasks) {
        std::size_t day = 4;
        if (!starts) {
            day = static_cast<std::size_t>(TaskDays::of(task->created, now, timeZone));
        } else {
            for (std::size_t i = 0; i < starts->size(); ++i) {
                if (task->created >= (*starts)[i]) {
                    day = i;
                    break;
                }
            }
        }
        groups[day].push_back(task);
    }
    std::vector<std::pair<TaskDay, std::vector<const TaskEntry*>>> out;
    for (const TaskDay day : TaskDays::allCases) {
        auto& members = groups[static_cast<std::size_t>(day)];
        if (!members.empty()) {
            out.emplace_back(day, std::move(members));
        }
    }
    return out;
}

}  // namespace

SidebarContent SidebarContent::make(const PrototypeStore& store, std::string_view search, Date now,
                                    std::string_view timeZone) {
    SidebarContent content;
    const bool searching = !search.empty();
    std::vector<const TaskEntry*> listed =
        SidebarLists::listedIn(store.tasks(), store.projects(), store.marks(), search);
    const bool nothingListed = listed.empty();
    if (!searching) {
        content.sections.push_back(Section{Block::newTask, "", std::nullopt, {}, {}, {}, {}});
        Section specialists{Block::specialists, "Specialists", std::nullopt, {}, {}, {}, {}};
        specialists.specialists = store.specialists().others();
        content.sections.push_back(std::move(specialists));
        Section projects{Block::projects, "Projects", std::nullopt, {}, {}, {}, {}};
        projects.projects = store.projects().projects;
        content.sections.push_back(std::move(projects));
        std::vector<const TaskEntry*> pinned = SidebarLists::pinnedIn(store.tasks(), store.marks());
        if (!pinned.empty()) {
            content.sections.push_back(
                Section{Block::pinned, "Pinned", std::nullopt, std::move(pinned), {}, {}, {}});
        }
    }
    for (auto& [day, tasks] : sidebarDays(listed, now, timeZone)) {
        content.sections.push_back(Section{
            Block::day, std::string(TaskDays::label(day)), day, std::move(tasks), {}, {}, {}});
    }
    if (!searching) {
        std::vector<const TaskEntry*> archived =
            SidebarLists::archivedIn(store.tasks(), store.marks());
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
    } else if (searching && nothingListed) {
        content.empty = Empty::noResults;
    }
    return content;
}

}  // namespace tovin
