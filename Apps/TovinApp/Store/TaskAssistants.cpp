#include "TovinApp/Store/TaskAssistants.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {
namespace {

// Where `task` is, or would go, in the map's pairs held in the order of the ids.
template <class Pairs>
auto taskAssistantsPlace(Pairs& pairs, const Uuid& task) {
    return std::lower_bound(pairs.begin(), pairs.end(), task,
                            [](const auto& entry, const Uuid& id) { return entry.first < id; });
}

}  // namespace

TaskAssistants::TaskAssistants(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    if (!defaults_) {
        return;
    }
    const std::optional<nlohmann::json> stored = defaults_->get(std::string(defaultsKey));
    if (!stored || !stored->is_object()) {
        return;
    }
    for (const auto& [key, value] : stored->items()) {
        if (!value.is_string()) {
            families_.clear();
            byTask_.clear();
            others_.clear();
            return;
        }
        put(key, value.get<std::string>());
    }
}

void TaskAssistants::put(const std::string& key, const std::string& family) {
    const std::optional<Uuid> id = Uuid::parse(key);
    if (!id || id->string() != key) {
        others_.insert_or_assign(key, family);
        return;
    }
    auto known = std::find(families_.begin(), families_.end(), family);
    if (known == families_.end()) {
        known = families_.insert(families_.end(), family);
    }
    const auto place = static_cast<std::uint32_t>(known - families_.begin());
    const auto at = taskAssistantsPlace(byTask_, *id);
    if (at != byTask_.end() && at->first == *id) {
        at->second = place;
    } else {
        byTask_.insert(at, {*id, place});
    }
}

void TaskAssistants::record(const std::string& family, const Uuid& task) {
    put(task.string(), family);
    if (!defaults_) {
        return;
    }
    nlohmann::json whole(others_);
    for (const auto& [id, place] : byTask_) {
        whole[id.string()] = families_[place];
    }
    // The record stays in memory when it can't be written; the next one writes the whole map.
    defaults_->trySet(std::string(defaultsKey), whole);
}

std::optional<std::string> TaskAssistants::assistant(const Uuid& task) const {
    const auto at = taskAssistantsPlace(byTask_, task);
    if (at == byTask_.end() || at->first != task) {
        return std::nullopt;
    }
    return families_[at->second];
}

}  // namespace tovin
