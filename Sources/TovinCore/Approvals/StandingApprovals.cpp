#include "TovinCore/Approvals/StandingApprovals.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin::StandingApprovals {

namespace {

std::optional<std::string_view> keyFor(Approval::Kind kind) {
    switch (kind) {
        case Approval::Kind::internet:
            return internetKey;
        case Approval::Kind::useChrome:
            return chromeEverywhereKey;
        default:
            return std::nullopt;
    }
}

void store(UserDefaults& defaults, std::string_view key, bool value) {
    // The change holds for this run even when it can't be kept; the store says so.
    defaults.trySet(std::string(key), value);
}

}  // namespace

bool chromeEverywhere(const UserDefaults& defaults) {
    return defaults.boolean(std::string(chromeEverywhereKey));
}

bool internet(const UserDefaults& defaults) {
    return defaults.boolean(std::string(internetKey));
}

void setInternet(bool allowed, UserDefaults& defaults) {
    store(defaults, internetKey, allowed);
}

void set(Approval::Kind kind, bool allowed, UserDefaults& defaults) {
    if (auto key = keyFor(kind)) {
        store(defaults, *key, allowed);
    }
}

bool covers(Approval::Kind kind, const UserDefaults& defaults) {
    auto key = keyFor(kind);
    return key && defaults.boolean(std::string(*key));
}

}  // namespace tovin::StandingApprovals
