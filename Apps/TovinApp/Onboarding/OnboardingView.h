#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "TovinApp/Browser/ChromeSetupModel.h"
#include "TovinApp/Onboarding/OnboardingModel.h"
#include "TovinApp/Settings/NewsSignupModel.h"
#include "TovinApp/Settings/UsageCountsToggleModel.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Reporting/UsageCounts.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tovin {

class ChromeSetupView;
class LinkButton;
class LocalAssistantSetup;
class MaskedField;
class PermissionRow;
class PopUp;
class ProblemRow;
class SegmentedChoice;
class StepIndicator;
class StepLayout;
struct SettingsServices;

// The welcome window's content, 640 wide (wider at a large text size) and 660 tall where the
// screen has room (each page's content scrolls above its action on a shorter window): the page
// marks and one of four pages — choosing how Tovin thinks (with the online key set-up), the two
// permissions, the person's Chrome, and a first task. The view owns its `OnboardingModel` and its
// `ChromeSetupModel`; what the assistant page chooses goes straight into the store's settings
// record. It never writes "onboardingDone": its two ways out belong to the host, which the last
// page calls after recording the "onboarding" usage event.
//
// The permissions are read again once a second while their page shows, and whenever the app
// becomes active.
//
// Threads: the main thread only.
class OnboardingView final : public QWidget {
  public:
    struct Services {
        // Required: the settings window's services (store, executor, defaults, online keys,
        // the check's client and address, the worker, the downloads, the Chrome probe).
        const SettingsServices* settings = nullptr;
        // The permission probes; empty: the desktop's own.
        std::function<bool()> microphone;
        std::function<bool()> accessibility;
        std::function<bool()> enableAccessibility;
        std::function<ScreenControl()> screenControl;
        // Records the "onboarding" event with the switch's reading (UsageCounts::shared()).
        std::function<void(const UsageCounts::Properties&, bool on)> record;
        // The usage switch (UsageCounts::isOn) and the address signed up for news.
        std::function<bool()> usageOn;
        std::function<std::optional<std::string>()> newsJoined;
        // The news card's and the usage switch's own services; their standard ones when empty.
        std::optional<NewsSignupModel::Services> news;
        std::optional<UsageCountsToggleModel::Services> usage;
        // This computer, for whether a model fits; ComputerHardware::current() when empty.
        std::optional<ComputerHardware> hardware;
    };

    using Step = OnboardingModel::Step;

    static constexpr std::string_view sampleRequest =
        "Find today\u2019s weather in Milan and save it to a note";

    OnboardingView(Services services, std::function<void(const std::string&)> onStartSample,
                   std::function<void()> onSkip, QWidget* parent = nullptr);
    ~OnboardingView() override;

    QSize sizeHint() const override;

    OnboardingModel& model() { return *model_; }
    ChromeSetupModel& chrome() { return *chrome_; }
    StepIndicator* indicator() const { return indicator_; }
    StepLayout* page(Step step) const;

    // The assistant page.
    SegmentedChoice* modeChoice() const { return mode_; }
    QPushButton* downloadAndContinue() const { return download_; }
    QPushButton* assistantContinue() const { return assistantContinue_; }
    QPushButton* cancelChange() const { return cancel_; }
    QPushButton* saveKeyButton() const { return saveKey_; }
    PopUp* provider() const { return provider_; }
    QLineEdit* address() const { return address_; }
    MaskedField* keyField() const { return keyField_; }
    ProblemRow* keyProblem() const { return keyProblem_; }
    QLabel* checkingLine() const { return checking_; }
    QLabel* savedLine() const { return saved_; }
    LinkButton* changeKey() const { return changeKey_; }
    PopUp* modelPicker() const { return modelPicker_; }
    LinkButton* keyLink() const { return keyLink_; }
    QWidget* footnote() const { return footnote_; }
    // The permissions page.
    PermissionRow* microphoneRow() const { return microphoneRow_; }
    QLabel* noMicrophoneNote() const { return noMicrophone_; }
    PermissionRow* accessibilityRow() const { return accessibilityRow_; }
    PermissionRow* screenControlRow() const { return screenControlRow_; }
    QWidget* resetRow() const { return resetRow_; }
    QPushButton* permissionsAction() const { return permissionsAction_; }
    // The browser page.
    ChromeSetupView* card() const { return card_; }
    QWidget* connectedPart() const { return connected_; }
    QPushButton* switchBrowser() const { return switchBrowser_; }
    QLabel* worksIn() const { return worksIn_; }
    QPushButton* chromeAction() const { return chromeAction_; }
    // The sample page.
    QPushButton* skip() const { return skip_; }
    QPushButton* tryIt() const { return tryIt_; }

  private:
    QWidget* makeAssistantPage();
    QWidget* makeOnlineSetup();
    QWidget* makePermissionsPage();
    QWidget* makeChromePage();
    QWidget* makeSamplePage();
    // The last step's message: the command bar's key, or why it never reaches Tovin here.
    std::string sampleMessage() const;
    void ensureModePart();
    void redraw();
    void redrawAssistant();
    void redrawOnline();
    void startKeySave();
    void chooseService(int index);
    void editAssistant(const std::function<void(AssistantSettings&)>& change);
    void recordOnboarding(bool triedSample);

    Services services_;
    const SettingsServices& settings_;
    std::function<void(const std::string&)> onStartSample_;
    std::function<void()> onSkip_;
    std::unique_ptr<OnboardingModel> model_;
    std::unique_ptr<ChromeSetupModel> chrome_;

    StepIndicator* indicator_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    StepLayout* stepPages_[OnboardingModel::stepCount] = {};

    SegmentedChoice* mode_ = nullptr;
    QStackedWidget* modeParts_ = nullptr;
    QWidget* localPart_ = nullptr;
    QWidget* advancedPart_ = nullptr;
    LocalAssistantSetup* advancedSetup_ = nullptr;
    QWidget* onlinePart_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* assistantContinue_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveKey_ = nullptr;
    QGridLayout* grid_ = nullptr;
    PopUp* provider_ = nullptr;
    QLineEdit* address_ = nullptr;
    MaskedField* keyField_ = nullptr;
    ProblemRow* keyProblem_ = nullptr;
    QLabel* checking_ = nullptr;
    QLabel* saved_ = nullptr;
    LinkButton* changeKey_ = nullptr;
    PopUp* modelPicker_ = nullptr;
    std::vector<std::string> pickerIds_;
    LinkButton* keyLink_ = nullptr;
    QLabel* keySteps_ = nullptr;
    QWidget* footnote_ = nullptr;

    PermissionRow* microphoneRow_ = nullptr;
    QLabel* noMicrophone_ = nullptr;  // said under the row once a request found none
    PermissionRow* accessibilityRow_ = nullptr;
    PermissionRow* screenControlRow_ = nullptr;
    QWidget* resetRow_ = nullptr;
    QPushButton* permissionsAction_ = nullptr;
    QTimer* recheck_ = nullptr;

    ChromeSetupView* card_ = nullptr;
    QWidget* connected_ = nullptr;
    QPushButton* switchBrowser_ = nullptr;
    QLabel* worksIn_ = nullptr;
    QPushButton* chromeAction_ = nullptr;

    QPushButton* skip_ = nullptr;
    QPushButton* tryIt_ = nullptr;

    ObserverList<>::Token modelToken_;
    ObserverList<>::Token chromeToken_;
    ObserverList<>::Token settingsToken_;
    ObserverList<>::Token keyToken_;
    ObserverList<>::Token downloadsToken_;
};

}  // namespace tovin
