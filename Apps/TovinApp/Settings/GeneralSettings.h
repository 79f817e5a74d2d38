#pragma once

#include <memory>
#include <string_view>

#include <QWidget>

#include "TovinApp/Settings/GeneralSettingsModel.h"

namespace tovin {

class GroupedForm;
struct SettingsServices;

// The content of the Sites, Approvals, Keyboard & Voice and Appearance parts: one grouped form
// whose sections change with the part. The page keeps one while it moves between these parts and
// tells it the part; the model (the language picked among them) stays.
//
// Threads: the main thread only.
class GeneralSettings final : public QWidget {
  public:
    GeneralSettings(const SettingsServices& services, SettingsPart part, QWidget* parent = nullptr);

    // Where the desktop shows no tray icon of Tovin's (stock GNOME), Appearance says what that
    // means for the window.
    static constexpr std::string_view noTrayNote =
        "This desktop shows no icon of Tovin\u2019s in its top bar, so closing Tovin\u2019s window "
        "quits it.";

    GeneralSettingsModel& model() { return model_; }
    SettingsPart part() const { return model_.part(); }
    // Shows another of the four parts (the saved language is read again).
    void setPart(SettingsPart part);
    GroupedForm* form() const { return form_; }

  private:
    void build();
    void buildSites();
    void buildApprovals();
    void buildKeyboard();
    void buildAppearance();

    const SettingsServices& services_;
    GeneralSettingsModel model_;
    GroupedForm* form_;
};

}  // namespace tovin
