#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/Settings/AppAppearance.h"
#include "TovinApp/Settings/SiteSectionModel.h"
#include "TovinApp/Store/SettingsPart.h"
#include "TovinCore/Localization/AppLanguage.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

class PrototypeStore;
class TextSize;
class UserDefaults;

// The four parts of the settings window that are one form whose sections change with the part:
// Sites, Approvals, Keyboard & Voice and Appearance. Changes to the settings record go through
// the store (which saves it 0.3 s after the last change); the appearance and the interface
// language are written to the user defaults at the moment they are picked, the text size by
// `TextSize`. The frame keeps one model while it moves between these parts, so the language
// picked stays picked.
//
// Threads: the main thread only.
class GeneralSettingsModel {
  public:
    GeneralSettingsModel(PrototypeStore& store, std::shared_ptr<UserDefaults> defaults,
                         TextSize& textSize, SettingsPart part);

    SettingsPart part() const { return part_; }
    // The frame shows another of the four parts; the saved language is read again.
    void setPart(SettingsPart part);

    // Sites.
    SiteSectionModel::Binding allowedSites();
    SiteSectionModel::Binding blockedSites();

    // Approvals: the seven kinds that always ask, in order, as shown (never looked up).
    static std::vector<std::string> approvalRows();

    // Keyboard & Voice.
    // The command bar's chord as stored (CommandBarKey).
    std::string commandBarChord() const;
    // Where no key reaches Tovin while another app has the focus (a Wayland session: the talk
    // key is read on the X11 display, which sees keys only while a Tovin window has the focus),
    // the sentence that says so; empty elsewhere.
    static std::string talkKeyNote(
        const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());
    static std::vector<TovinSettings::TalkKey> talkKeys();
    // "Right Alt", "Right Super", "Fn", in the interface language.
    static std::string talkKeyLabel(TovinSettings::TalkKey key);
    TovinSettings::TalkKey talkKey() const;
    void setTalkKey(TovinSettings::TalkKey key);
    bool spokenReplies() const;
    void setSpokenReplies(bool on);

    // Appearance: the choice shown, and a pick, which is stored and applied at once.
    AppAppearance appearance() const;
    void pickAppearance(AppAppearance appearance);
    // The text-size step shown: its index in TextSize::steps, -1 between steps.
    int textSizeIndex() const;
    void pickTextSize(int index);
    // The language picked here, and a pick, which saves it at once (in force at the next start).
    AppLanguage language() const { return language_; }
    void pickLanguage(AppLanguage language);
    // Whether the restart row shows: the picked language is not the one read when the frame
    // last built this part.
    bool showsRestart() const { return language_ != launchLanguage_; }

  private:
    PrototypeStore& store_;
    std::shared_ptr<UserDefaults> defaults_;
    TextSize& textSize_;
    SettingsPart part_;
    AppLanguage language_;
    AppLanguage launchLanguage_;
};

}  // namespace tovin
