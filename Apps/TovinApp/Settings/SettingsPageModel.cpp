#include "TovinApp/Settings/SettingsPageModel.h"

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {
namespace SettingsParts {
namespace {

struct PartFacts {
    std::string_view title;
    std::string_view symbol;
    std::string_view summary;
    AdaptiveColor (*tile)();
};

PartFacts facts(SettingsPart part) {
    switch (part) {
        case SettingsPart::sites:
            return {"Sites", "globe", "Sites Tovin may always use, and sites it never visits.",
                    &Palette::tileGreen};
        case SettingsPart::browser:
            return {"Browser", "safari.fill",
                    "Tovin\u2019s own browser, or your Chrome with your sign-ins.",
                    &Palette::tileBlue};
        case SettingsPart::search:
            return {"Web Search", "magnifyingglass", "Who answers when Tovin searches the web.",
                    &Palette::tileTeal};
        case SettingsPart::approvals:
            return {"Approvals", "hand.raised.fill", "What Tovin always asks you about first.",
                    &Palette::tileOrange};
        case SettingsPart::keyboard:
            return {"Keyboard & Voice", "keyboard.fill", "The command bar and talking to Tovin.",
                    &Palette::tileGray};
        case SettingsPart::appearance:
            return {"Appearance", "circle.lefthalf.filled",
                    "Light, dark, or the same as your computer.", &Palette::tileGray};
        case SettingsPart::assistant:
            return {"Assistant", "brain.fill", "Who thinks: online, or on this computer.",
                    &Palette::tilePurple};
        case SettingsPart::instructions:
            return {"Instructions", "text.bubble.fill", "Your standing rules and how Tovin works.",
                    &Palette::tilePink};
        case SettingsPart::memory:
            return {"Memory", "brain.head.profile.fill",
                    "What Tovin remembers about you, and where it is kept.", &Palette::tileTeal};
        case SettingsPart::about:
            return {"About", "info.circle.fill", "Version, updates, and how to reach us.",
                    &Palette::tileGray};
    }
    return {};
}

}  // namespace

std::string_view rawValue(SettingsPart part) {
    return facts(part).title;
}

std::optional<SettingsPart> fromRawValue(std::string_view text) {
    for (const SettingsPart part : allCases) {
        if (rawValue(part) == text) {
            return part;
        }
    }
    return std::nullopt;
}

std::string_view symbol(SettingsPart part) {
    return facts(part).symbol;
}

std::string_view summary(SettingsPart part) {
    return facts(part).summary;
}

AdaptiveColor tile(SettingsPart part) {
    return facts(part).tile();
}

const std::vector<std::vector<SettingsPart>>& sidebarGroups() {
    static const std::vector<std::vector<SettingsPart>> groups{
        {SettingsPart::assistant, SettingsPart::instructions, SettingsPart::memory},
        {SettingsPart::sites, SettingsPart::browser, SettingsPart::search, SettingsPart::approvals,
         SettingsPart::keyboard, SettingsPart::appearance},
        {SettingsPart::about}};
    return groups;
}

}  // namespace SettingsParts

SettingsPageModel::SettingsPageModel(PrototypeStore& store, const UserDefaults& defaults)
    : store_(store) {
    if (const auto text = defaults.string(std::string(defaultsKey))) {
        part_ = SettingsParts::fromRawValue(*text);
    }
    request_ = store_.observe(PrototypeStore::Field::settingsPart, [this] { takeRequest(); });
    takeRequest();
}

void SettingsPageModel::select(std::optional<SettingsPart> part) {
    if (part == part_) {
        return;
    }
    part_ = part;
    observers_.notify();
}

void SettingsPageModel::takeRequest() {
    const std::optional<SettingsPart> request = store_.settingsPart();
    if (!request) {
        return;
    }
    // Cleared first: observers of the store may look again while the page switches.
    store_.setSettingsPart(std::nullopt);
    part_ = request;
    observers_.notify();
}

}  // namespace tovin
