#include "TovinDaemon/Connectors/MacPermissions.h"

#include <algorithm>

#include "TovinDaemon/Gates/Vocabulary.h"

namespace tovin {

MacPermissions MacPermissions::current() {
    return MacPermissions{};
}

std::vector<ConnectorTool> MacPermissions::usable(const std::vector<ConnectorTool>& tools) const {
    std::vector<ConnectorTool> kept;
    for (const ConnectorTool& tool : tools) {
        if ((tool.connector == "mac-apps" && !accessibility) ||
            (tool.connector == "calendar" && !calendar) ||
            (tool.connector == "reminders" && !reminders)) {
            continue;
        }
        kept.push_back(tool);
    }
    return kept;
}

std::vector<std::string> MacPermissions::missing(const std::vector<ConnectorTool>& tools) const {
    const auto uses = [&](std::string_view connector) {
        return std::any_of(tools.begin(), tools.end(),
                           [&](const ConnectorTool& tool) { return tool.connector == connector; });
    };
    std::vector<std::string> names;
    if (!accessibility && uses("mac-apps")) {
        names.emplace_back("Accessibility");
    }
    if (!calendar && uses("calendar")) {
        names.emplace_back("Calendar");
    }
    if (!reminders && uses("reminders")) {
        names.emplace_back("Reminders");
    }
    return names;
}

std::vector<std::string> InstalledApps::names() {
    return {};
}

bool InstalledApps::mentioned(std::string_view text, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return Vocabulary::mentions(text, name); });
}

bool AppCatalog::mentioned(std::string_view) {
    return false;
}

}  // namespace tovin
