#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "TovinApp/Store/SettingsPart.h"
#include "TovinPlatform/Concurrency/ObserverList.h"
#include "TovinUI/Tokens.h"

namespace tovin {

class PrototypeStore;
class UserDefaults;

// What the settings window shows for each of its parts. Constant; any thread.
namespace SettingsParts {

inline constexpr std::array<SettingsPart, 10> allCases{
    SettingsPart::sites,     SettingsPart::browser,      SettingsPart::search,
    SettingsPart::approvals, SettingsPart::keyboard,     SettingsPart::appearance,
    SettingsPart::assistant, SettingsPart::instructions, SettingsPart::memory,
    SettingsPart::about};

// The part's title ("Keyboard & Voice"), also its id and the key it is looked up by with loc().
std::string_view rawValue(SettingsPart part);
// The part whose title is exactly `text` (letter case and spaces count); none for any other text.
std::optional<SettingsPart> fromRawValue(std::string_view text);
// The symbol name of the part's tile.
std::string_view symbol(SettingsPart part);
// The one-line summary under the title; a loc() key.
std::string_view summary(SettingsPart part);
AdaptiveColor tile(SettingsPart part);
// The sidebar's rows in its three groups, which is not the declaration order.
const std::vector<std::vector<SettingsPart>>& sidebarGroups();

}  // namespace SettingsParts

// Which part the settings window shows. The first choice is the user-defaults text
// "settingsPart" when it names a part exactly, else none (Assistant is shown, no row lit). A
// request in the store's `settingsPart` — made before the window opened or while it is open —
// wins: the part is selected at once and the request is cleared, so it is used once. The model
// never writes "settingsPart".
//
// Threads: the main thread only (the store's).
class SettingsPageModel {
  public:
    static constexpr std::string_view defaultsKey = "settingsPart";
    using Token = ObserverList<>::Token;

    // Takes a request already waiting in the store.
    SettingsPageModel(PrototypeStore& store, const UserDefaults& defaults);
    SettingsPageModel(const SettingsPageModel&) = delete;
    SettingsPageModel& operator=(const SettingsPageModel&) = delete;

    // The sidebar's selection; none lights no row.
    const std::optional<SettingsPart>& part() const { return part_; }
    // The part the detail shows: the selection, else Assistant.
    SettingsPart shown() const { return part_.value_or(SettingsPart::assistant); }
    // The person chose a row.
    void select(std::optional<SettingsPart> part);

    // Told after the selection changed, whoever changed it.
    [[nodiscard]] Token observe(std::function<void()> observer) {
        return observers_.add(std::move(observer));
    }

  private:
    void takeRequest();

    PrototypeStore& store_;
    std::optional<SettingsPart> part_;
    ObserverList<> observers_;
    ObserverList<>::Token request_;
};

}  // namespace tovin
