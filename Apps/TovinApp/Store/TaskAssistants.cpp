#include "TovinApp/Store/TaskAssistants.h"

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

TaskAssistants::TaskAssistants(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    if (!defaults_) {
        return;
    }
    const std::optional<nlohmann::json> stored = defaults_->get(std::string(defaultsKey));
    if (!stored || !stored->is_object()) {
        return;
    }
    std::map<std::string, std::string> read;
    for (const auto& [key, value] : stored->items()) {
        if (!value.is_string()) {
            return;
        }
        read.emplace(key, value.get<std::string>());
    }
    map_ = std::move(read);
}

void TaskAssistants::record(const std::string& family, const Uuid& task) {
    map_.insert_or_assign(task.string(), family);
    if (!defaults_) {
        return;
    }
    nlohmann::json whole = nlohmann::json::object();
    for (const auto& [key, value] : map_) {
        whole[key] = value;
    }
    // The record stays in memory when it can't be written; the next one writes the whole map.
    defaults_->trySet(std::string(defaultsKey), whole);
}

std::optional<std::string> TaskAssistants::assistant(const Uuid& task) const {
    const auto found = map_.find(task.string());
    if (found == map_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace tovin
