#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/Projects/ProjectRow.h"
#include "TovinApp/Specialists/SpecialistRow.h"
#include "TovinApp/Store/SidebarItem.h"
#include "TovinApp/Window/SidebarContent.h"
#include "TovinApp/Window/SidebarRow.h"

namespace tovin {

class PrototypeStore;
class UserDefaults;

// Which collapsible sections of the sidebar are expanded. App-wide: kept in the standard user
// defaults under "specialistsOpen", "projectsOpen" and "archivedOpen".
struct SidebarOpen {
    bool specialists = true;
    bool projects = true;
    bool archived = false;

    static SidebarOpen read(const UserDefaults& defaults);
    // Flips one section's state and saves it; blocks that cannot collapse are left alone.
    static void toggle(UserDefaults& defaults, SidebarContent::Block block);
    bool isOpen(SidebarContent::Block block) const;

    friend bool operator==(const SidebarOpen&, const SidebarOpen&) = default;
};

// A part of a line that only a few lines carry (a specialist's or a project's row), held apart
// and shared between copies, so that each of the many task lines costs a pointer for it. Read
// through `*` and `->`; a line without one reads an empty value. Equal when the values are.
template <class Value>
class SidebarPart {
  public:
    SidebarPart() = default;
    SidebarPart(Value value)  // NOLINT(google-explicit-constructor): assigned from a row
        : value_(std::make_shared<const Value>(std::move(value))) {}

    const Value& operator*() const { return value_ ? *value_ : none(); }
    const Value* operator->() const { return &**this; }

    friend bool operator==(const SidebarPart& a, const SidebarPart& b) {
        return a.value_ == b.value_ || *a == *b;
    }

  private:
    static const Value& none() {
        static const Value empty{};
        return empty;
    }
    std::shared_ptr<const Value> value_;
};

// One line of the sidebar's list: a section header, the New Task row, or a row of a section.
// Headers and rows of one flat list, so ten thousand tasks are ten thousand small values and no
// widgets; the list's delegate draws each from its value.
struct SidebarEntry {
    enum class Kind {
        newTask,
        header,
        specialist,
        newSpecialist,
        project,
        newProject,
        task,
        routine
    };

    Kind kind = Kind::header;
    SidebarContent::Block block = SidebarContent::Block::day;
    // The header's title (English), the specialist's or project's name, the routine's request.
    std::string text;
    // Under the text: the specialist's latest task title, the routine's schedule line.
    std::string detail;
    std::optional<Uuid> id;
    // Task rows only.
    SidebarRow row;
    // Headers only: whether the header can collapse its section, and whether it is expanded.
    bool collapsible = false;
    bool open = true;
    // Project rows only: the store's selection is this project.
    bool isSelected = false;
    // What a specialist's or a project's line draws.
    SidebarPart<SpecialistRow> specialist;
    SidebarPart<ProjectRow> project;

    // What selecting the line selects; none for lines that are buttons or headers.
    std::optional<SidebarItem> tag() const;
    // The same place in the list (same kind, block and id), whatever it shows.
    bool samePlace(const SidebarEntry& other) const;

    // The lines for `content`, with collapsed sections left without rows.
    static std::vector<SidebarEntry> make(const SidebarContent& content,
                                          const PrototypeStore& store, const SidebarOpen& open,
                                          const std::optional<Uuid>& renaming, Date now,
                                          const text::DateText& dates, std::string_view timeZone);

    friend bool operator==(const SidebarEntry&, const SidebarEntry&) = default;
};

namespace SidebarActions {

// The specialist's most recent task: the assigned task with the greatest creation date, the
// first in the store's order among equals; none without one.
std::optional<TaskEntry> latestTask(const PrototypeStore& store, const Uuid& specialist);

// Dropping strings on a project row: each string that is the id of a task of the store moves
// that task into the project, in order. True exactly when at least one id was a known task (a
// drop of anything else is refused and changes nothing).
bool dropOnProject(PrototypeStore& store, const Uuid& project,
                   const std::vector<std::string>& strings);

}  // namespace SidebarActions

}  // namespace tovin
