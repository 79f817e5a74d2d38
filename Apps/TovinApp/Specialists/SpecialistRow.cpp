#include "TovinApp/Specialists/SpecialistRow.h"

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"

namespace tovin {

SpecialistRow SpecialistRow::make(const Specialist& specialist,
                                  const std::optional<TaskEntry>& latest,
                                  const text::DateText& dates) {
    SpecialistRow row;
    row.id = specialist.id;
    row.name = specialist.name;
    row.tint = specialist.tint;
    if (latest) {
        if (latest->state == TaskState::needsYou || latest->state == TaskState::running) {
            row.dot = latest->state;
        }
        row.time = dates.shortTime(latest->created);
        row.detail = loc(latest->status.str());
    } else {
        row.detail = specialist.role.empty() ? loc("No tasks yet") : specialist.role;
    }
    return row;
}

std::string SpecialistRow::accessibleHint() const {
    return formatText(loc("Starts a new task with %@"), {name});
}

}  // namespace tovin
