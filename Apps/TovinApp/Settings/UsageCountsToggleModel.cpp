#include "TovinApp/Settings/UsageCountsToggleModel.h"

#include <thread>

#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

UsageCountsToggleModel::Services UsageCountsToggleModel::Services::standard() {
    Services services;
    services.defaults = UserDefaults::standard();
    services.discard = [] { UsageCounts::shared().discard(); };
    services.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    return services;
}

UsageCountsToggleModel::UsageCountsToggleModel(bool detailed, Services services)
    : detailed_(detailed), services_(std::move(services)) {
    on_ = UsageCounts::isOn(*services_.defaults);
    id_ = UsageCounts::installID(*services_.defaults);
}

void UsageCountsToggleModel::change(bool on) {
    on_ = on;
    UsageCounts::setOn(*services_.defaults, on);
    id_ = UsageCounts::installID(*services_.defaults);
    if (!on) {
        discardQueued();
    }
    observers_.notify();
}

void UsageCountsToggleModel::reset() {
    UsageCounts::resetID(*services_.defaults);
    id_ = UsageCounts::installID(*services_.defaults);
    discardQueued();
    observers_.notify();
}

void UsageCountsToggleModel::discardQueued() {
    if (services_.discard && services_.worker) {
        services_.worker(services_.discard);
    }
}

bool UsageCountsToggleModel::showsIdentifier() const {
    return detailed_ && on_ && id_.has_value();
}

std::string UsageCountsToggleModel::shortID() const {
    return id_ ? text::prefix(*id_, 8) + "…" : std::string();
}

}  // namespace tovin
