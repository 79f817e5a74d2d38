#include "TovinApp/ComputerPanel/ComputerTab.h"

namespace tovin::ComputerTabs {

std::string_view rawValue(ComputerTab tab) {
    switch (tab) {
        case ComputerTab::browser:
            return "browser";
        case ComputerTab::files:
            return "files";
        case ComputerTab::commands:
            return "commands";
        case ComputerTab::activity:
            return "activity";
    }
    return "browser";
}

std::optional<ComputerTab> fromRaw(std::string_view raw) {
    for (const ComputerTab tab : all) {
        if (rawValue(tab) == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

std::string_view title(ComputerTab tab) {
    switch (tab) {
        case ComputerTab::browser:
            return "Screen";
        case ComputerTab::files:
            return "Files";
        case ComputerTab::commands:
            return "Commands";
        case ComputerTab::activity:
            return "Activity";
    }
    return "Screen";
}

}  // namespace tovin::ComputerTabs
