#pragma once

#include <optional>
#include <string>

#include "TovinApp/Store/TaskEntry.h"
#include "TovinCore/Specialists/Specialist.h"
#include "TovinPlatform/Text/DateText.h"

namespace tovin {

// What one specialist's line in the sidebar shows, as a value the sidebar's delegate paints: the
// mascot in its colour (with the dot of its latest task while that needs the person or runs), the
// name, the time the latest task was made, and under them that task's status, else the role,
// else "No tasks yet". Names, roles and statuses are plain text.
struct SpecialistRow {
    Uuid id;
    std::string name;
    Specialist::Tint tint = Specialist::Tint::blue;
    std::optional<TaskState> dot;  // the latest task's state while it needs you or runs
    std::string time;              // "9:41 AM"; empty without a latest task
    std::string detail;

    static SpecialistRow make(const Specialist& specialist, const std::optional<TaskEntry>& latest,
                              const text::DateText& dates);
    // "Starts a new task with Scout".
    std::string accessibleHint() const;

    friend bool operator==(const SpecialistRow&, const SpecialistRow&) = default;
};

}  // namespace tovin
