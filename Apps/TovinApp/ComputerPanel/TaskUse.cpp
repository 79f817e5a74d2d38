#include "TovinApp/ComputerPanel/TaskUse.h"

#include <algorithm>

namespace tovin {

bool usedBrowser(const TovinTask& task) {
    if (task.help && task.help->as<HelpRequest::Login>() != nullptr) {
        return true;
    }
    if (task.receipt && !task.receipt->sites.empty()) {
        return true;
    }
    return std::any_of(task.steps.begin(), task.steps.end(), [](const TaskStep& step) {
        const std::string_view icon = step.icon ? std::string_view(*step.icon) : "";
        return icon == "safari" || icon == "cursorarrow.click" || icon == "arrow.down.circle";
    });
}

bool usedApp(const TovinTask& task) {
    return std::any_of(task.steps.begin(), task.steps.end(),
                       [](const TaskStep& step) { return step.icon == "macwindow"; });
}

bool usesScreen(const TovinTask& task) {
    return usedBrowser(task) || usedApp(task);
}

}  // namespace tovin
