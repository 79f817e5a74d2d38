#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "TovinApp/Browser/ChromeSetupModel.h"
#include "TovinCore/Settings/AssistantSettings.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace tovin {

class ChromeSetupView;
class FormSection;
class QuickDecisionsSection;
class SiteSection;
class Switch;
struct SettingsServices;

// The Chrome model's services from the settings' ones (the Browser part and the welcome window
// each make their own model from them).
ChromeSetupModel::Services chromeSetupServices(const SettingsServices& services);

// The Browser part of the settings: who decides each browser step, where Tovin browses, the card
// of the person's Chrome, whether Tovin asks before using a new site there, the sites it may use,
// and quick decisions. The part owns its Chrome model (a new one, reading the defaults again,
// each time the part is shown); the decider goes into the store's settings record, the Chrome
// choices into the user defaults through the model, the ask switch into "tovin.chrome.allSites".
//
// Threads: the main thread only.
class BrowserSettingsView final : public QWidget {
  public:
    // What the Browsing section shows for an assistant record: the router's picker, or one row.
    struct Browsing {
        bool picker = false;
        std::string row;  // the fixed row's value, without the picker
        std::string footer;
        friend bool operator==(const Browsing&, const Browsing&) = default;
    };
    static Browsing browsing(const AssistantSettings& assistant);

    explicit BrowserSettingsView(const SettingsServices& services, QWidget* parent = nullptr);
    ~BrowserSettingsView() override;

    ChromeSetupModel& chrome() { return *chrome_; }
    FormSection* browsingSection() const { return browsing_; }
    QLabel* decidedBy() const { return decidedBy_; }
    QRadioButton* decider(AssistantSettings::BrowsingDecider decider) const;
    QLineEdit* otherId() const { return otherId_; }
    QRadioButton* ownBrowser() const { return own_; }
    QRadioButton* yourChrome() const { return yours_; }
    ChromeSetupView* card() const { return card_; }
    Switch* askFirst() const { return ask_; }
    SiteSection* sites() const { return sites_; }

  private:
    void redraw();
    void edit(const std::function<void(AssistantSettings&)>& change);

    const SettingsServices& services_;
    std::unique_ptr<ChromeSetupModel> chrome_;
    FormSection* browsing_;
    QWidget* decidedByRow_;
    QLabel* decidedBy_;
    QWidget* pickerRow_;
    QRadioButton* fast_;
    QRadioButton* assistant_;
    QRadioButton* other_;
    QWidget* otherRow_;
    QLineEdit* otherId_;
    QRadioButton* own_;
    QRadioButton* yours_;
    QWidget* where_;
    ChromeSetupView* card_;
    Switch* ask_;
    SiteSection* sites_;
    ObserverList<>::Token settingsToken_;
    ObserverList<>::Token chromeToken_;
};

}  // namespace tovin
