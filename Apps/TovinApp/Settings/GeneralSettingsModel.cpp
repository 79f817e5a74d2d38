#include "TovinApp/Settings/GeneralSettingsModel.h"

#include <cmath>

#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Task/Approval.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/TextSize.h"

namespace tovin {

GeneralSettingsModel::GeneralSettingsModel(PrototypeStore& store,
                                           std::shared_ptr<UserDefaults> defaults,
                                           TextSize& textSize, SettingsPart part)
    : store_(store),
      defaults_(std::move(defaults)),
      textSize_(textSize),
      part_(part),
      language_(AppLanguage::current(*defaults_)),
      launchLanguage_(language_) {}

void GeneralSettingsModel::setPart(SettingsPart part) {
    part_ = part;
    launchLanguage_ = AppLanguage::current(*defaults_);
}

SiteSectionModel::Binding GeneralSettingsModel::allowedSites() {
    return {[this] { return store_.settings().allowedSites; },
            [this](std::vector<std::string> sites) {
                TovinSettings settings = store_.settings();
                settings.allowedSites = std::move(sites);
                store_.setSettings(std::move(settings));
            }};
}

SiteSectionModel::Binding GeneralSettingsModel::blockedSites() {
    return {[this] { return store_.settings().blockedSites; },
            [this](std::vector<std::string> sites) {
                TovinSettings settings = store_.settings();
                settings.blockedSites = std::move(sites);
                store_.setSettings(std::move(settings));
            }};
}

std::vector<std::string> GeneralSettingsModel::approvalRows() {
    std::vector<std::string> rows;
    for (const Approval::Kind kind : Approval::allKinds) {
        // Changing files in a project asks per project, not always.
        if (kind != Approval::Kind::change) {
            rows.push_back(BrowserWords::named(Approval::settingsLabel(kind)));
        }
    }
    return rows;
}

std::vector<TovinSettings::TalkKey> GeneralSettingsModel::talkKeys() {
    return {TovinSettings::TalkKey::rightOption, TovinSettings::TalkKey::rightCommand,
            TovinSettings::TalkKey::function};
}

std::string GeneralSettingsModel::talkKeyLabel(TovinSettings::TalkKey key) {
    return loc(TovinSettings::label(key));
}

std::string GeneralSettingsModel::commandBarChord() const {
    return CommandBarKey::chosen(*defaults_);
}

std::string GeneralSettingsModel::talkKeyNote(const DesktopEntries::Environment& environment) {
    const std::optional<std::string> wayland = environment("WAYLAND_DISPLAY");
    if (!wayland || wayland->empty()) {
        return {};
    }
    return "On this desktop the talk key reaches Tovin only while one of its windows has the "
           "focus.";
}

TovinSettings::TalkKey GeneralSettingsModel::talkKey() const {
    return store_.settings().talkKey;
}

void GeneralSettingsModel::setTalkKey(TovinSettings::TalkKey key) {
    TovinSettings settings = store_.settings();
    settings.talkKey = key;
    store_.setSettings(std::move(settings));
}

bool GeneralSettingsModel::spokenReplies() const {
    return store_.settings().spokenReplies;
}

void GeneralSettingsModel::setSpokenReplies(bool on) {
    TovinSettings settings = store_.settings();
    settings.spokenReplies = on;
    store_.setSettings(std::move(settings));
}

AppAppearance GeneralSettingsModel::appearance() const {
    return AppAppearance::saved(*defaults_);
}

void GeneralSettingsModel::pickAppearance(AppAppearance appearance) {
    appearance.save(*defaults_);
    appearance.apply();
}

int GeneralSettingsModel::textSizeIndex() const {
    for (std::size_t i = 0; i < TextSize::steps.size(); ++i) {
        if (std::abs(TextSize::steps[i] - textSize_.scale()) < 1e-9) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void GeneralSettingsModel::pickTextSize(int index) {
    if (index >= 0 && index < static_cast<int>(TextSize::steps.size())) {
        textSize_.setScale(TextSize::steps[static_cast<std::size_t>(index)]);
    }
}

void GeneralSettingsModel::pickLanguage(AppLanguage language) {
    language_ = language;
    language.save(*defaults_);
}

}  // namespace tovin
