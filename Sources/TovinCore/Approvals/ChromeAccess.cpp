#include "TovinCore/Approvals/ChromeAccess.h"

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin::ChromeAccess {

namespace {

// Every entry in the form `allows` compares, empty ones left out.
std::vector<std::string> normalised(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        std::string normal = site(entry);
        if (!normal.empty()) {
            out.push_back(std::move(normal));
        }
    }
    return out;
}

void store(UserDefaults& defaults, std::string_view key, const nlohmann::json& value) {
    // The change holds for this run even when it can't be kept; the store says so.
    defaults.trySet(std::string(key), value);
}

}  // namespace

bool isEnabled(const UserDefaults& defaults) {
    return defaults.boolean(std::string(enabledKey));
}

bool isDecided(const UserDefaults& defaults) {
    return defaults.get(std::string(enabledKey)).has_value();
}

void setEnabled(bool enabled, UserDefaults& defaults) {
    store(defaults, enabledKey, enabled);
}

std::vector<std::string> sites(const UserDefaults& defaults) {
    return normalised(
        defaults.stringArray(std::string(sitesKey)).value_or(std::vector<std::string>{}));
}

void setSites(const std::vector<std::string>& sites, UserDefaults& defaults) {
    store(defaults, sitesKey, normalised(sites));
}

std::string site(std::string_view host) {
    std::string lower = text::lowercased(host);
    if (lower.starts_with("www.")) {
        lower.erase(0, 4);
    }
    return lower;
}

bool allows(std::string_view site, const std::vector<std::string>& sites) {
    const std::string lower = text::lowercased(site);
    if (lower.empty()) {
        return false;
    }
    for (const auto& entry : sites) {
        if (entry.empty()) {
            continue;
        }
        if (lower == entry || (lower.size() > entry.size() && lower.ends_with(entry) &&
                               lower[lower.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

void allow(std::string_view host, UserDefaults& defaults) {
    const std::string wanted = site(host);
    std::vector<std::string> list = sites(defaults);
    if (!wanted.empty() && !allows(wanted, list)) {
        list.push_back(wanted);
    }
    store(defaults, sitesKey, normalised(list));
}

}  // namespace tovin::ChromeAccess
