#include "TovinDaemon/Connectors/AppsOff.h"

namespace tovin {

AppsOff& AppsOff::shared() {
    static AppsOff instance;
    return instance;
}

void AppsOff::set(std::set<std::string> names, const std::optional<Uuid>& task) {
    std::lock_guard lock(mutex_);
    if (task) {
        byTask_[*task] = std::move(names);
    } else {
        next_ = std::move(names);
    }
}

std::set<std::string> AppsOff::off(const Uuid& task) {
    std::lock_guard lock(mutex_);
    return byTask_.try_emplace(task, next_).first->second;
}

}  // namespace tovin
