#include "TovinApp/Projects/ProjectRow.h"

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin {

ProjectRow ProjectRow::make(const Project& project, bool isSelected, std::string_view locale) {
    ProjectRow row;
    row.id = project.id;
    row.name = project.name;
    row.count = project.taskIDs.size();
    row.isSelected = isSelected;
    if (row.count > 0) {
        const double count = static_cast<double>(row.count);
        row.countText =
            locale.empty() ? text::formatNumber(count, 0) : text::formatNumber(count, 0, locale);
    }
    return row;
}

std::string ProjectRow::accessibleName() const {
    return formatText(loc("Project %@, %lld tasks"), {name, static_cast<long long>(count)});
}

}  // namespace tovin
