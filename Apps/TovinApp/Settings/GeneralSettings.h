#pragma once

#include <memory>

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
