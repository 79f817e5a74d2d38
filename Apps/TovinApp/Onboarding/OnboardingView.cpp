#include "TovinApp/Onboarding/OnboardingView.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinApp/Assistant/AssistantSettingsView.h"
#include "TovinApp/Assistant/LocalAssistantSetup.h"
#include "TovinApp/Assistant/LocalAssistantSetupModel.h"
#include "TovinApp/Browser/BrowserSettingsView.h"
#include "TovinApp/Browser/ChromeSetupView.h"
#include "TovinApp/CommandBar/CommandBarKey.h"
#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinApp/LocalModels/LocalModelsView.h"
#include "TovinApp/Onboarding/PermissionRow.h"
#include "TovinApp/Onboarding/StepIndicator.h"
#include "TovinApp/Onboarding/StepLayout.h"
#include "TovinApp/Settings/NewsSignup.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Settings/UsageCountsToggle.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Reporting/TovinNews.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinUI/Card.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Form/PopUp.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Form/SegmentedChoice.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

constexpr std::array kOnboardingModes{AssistantMode::onThisComputer, AssistantMode::online,
                                      AssistantMode::advanced};
constexpr std::array kOnboardingServices{OnlineService::openRouter, OnlineService::openAI,
                                         OnlineService::anthropic,  OnlineService::google,
                                         OnlineService::groq,       OnlineService::mistral,
                                         OnlineService::deepSeek,   OnlineService::custom};

QString onboardingText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

QString onboardingPlain(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* onboardingCaption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(qFont(Typography::caption()));
    setTextColor(label, qColor(Palette::secondaryText()));
    return label;
}

// The page's main button: the default one, drawn prominent.
QPushButton* onboardingPrimary(const QString& title, const char* name) {
    auto* button = new QPushButton(title);
    button->setObjectName(name);
    button->setDefault(true);
    button->setAutoDefault(true);
    return button;
}

QLabel* onboardingRowLabel(std::string_view key) {
    auto* label = new QLabel(onboardingText(key));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

OnboardingView::OnboardingView(Services services,
                               std::function<void(const std::string&)> onStartSample,
                               std::function<void()> onSkip, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      settings_(*services_.settings),
      onStartSample_(std::move(onStartSample)),
      onSkip_(std::move(onSkip)) {
    setObjectName("onboarding");
    setWindowTitle(onboardingText("Welcome to Tovin"));

    OnboardingModel::Services model;
    model.main = settings_.main;
    model.defaults = settings_.defaults;
    model.keys = settings_.onlineKeys;
    model.worker = settings_.worker;
    model.client = settings_.assistantClient;
    model.onlineBase = settings_.onlineBase;
    model.checkPause = settings_.checkPause;
    model.keySaved = [store = settings_.store] { store->setKeyVersion(store->keyVersion() + 1); };
    model.microphone = services_.microphone;
    model.accessibility = services_.accessibility;
    model.enableAccessibility = services_.enableAccessibility;
    model.screenControl = services_.screenControl;
    model_ = std::make_unique<OnboardingModel>(std::move(model));

    chrome_ = std::make_unique<ChromeSetupModel>(chromeSetupServices(settings_));

    if (!services_.record) {
        services_.record = [](const UsageCounts::Properties& properties, bool on) {
            UsageCounts::shared().record("onboarding", properties, on);
        };
    }
    if (!services_.usageOn) {
        services_.usageOn = [] { return UsageCounts::isOn(); };
    }
    if (!services_.newsJoined) {
        services_.newsJoined = [] { return TovinNews::shared().joined(); };
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    indicator_ = new StepIndicator(0, OnboardingModel::stepCount);
    column->addWidget(indicator_, 0, Qt::AlignHCenter);
    pages_ = new QStackedWidget;
    column->addWidget(pages_, 1);
    for (QWidget* page :
         {makeAssistantPage(), makePermissionsPage(), makeChromePage(), makeSamplePage()}) {
        pages_->addWidget(page);
    }
    // 640 wide (wider where a large text size needs it) and 660 tall where the screen has room;
    // shorter on a small one, where each page's content scrolls above its action.
    setMinimumWidth(640);
    resize(sizeHint());

    recheck_ = new QTimer(this);
    recheck_->setInterval(1000);
    connect(recheck_, &QTimer::timeout, this, [this] { model_->refreshPermissions(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    model_->refreshPermissions();
                }
            });

    modelToken_ = model_->observe([this] { redraw(); });
    chromeToken_ = chrome_->observe([this] { redraw(); });
    settingsToken_ =
        settings_.store->observe(PrototypeStore::Field::settings, [this] { redraw(); });
    if (settings_.downloads) {
        downloadsToken_ = settings_.downloads->observe([this] { redrawAssistant(); });
    }
    redraw();
}

OnboardingView::~OnboardingView() {
    // The views go first: the Chrome card stops its model's watch as it is hidden.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

QSize OnboardingView::sizeHint() const {
    return {std::max(640, minimumSizeHint().width()), 660};
}

StepLayout* OnboardingView::page(Step step) const {
    return stepPages_[static_cast<int>(step)];
}

// ---- The assistant page.

QWidget* OnboardingView::makeAssistantPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    std::vector<QString> labels;
    for (const AssistantMode mode : kOnboardingModes) {
        labels.push_back(onboardingPlain(assistantModeLabel(mode)));
    }
    mode_ = new SegmentedChoice(labels);
    mode_->setObjectName("howTovinThinks");
    mode_->setAccessibleName(onboardingText("How Tovin thinks"));
    mode_->setOnPick([this](int index) {
        const AssistantMode mode = kOnboardingModes.at(static_cast<std::size_t>(index));
        editAssistant([mode](AssistantSettings& assistant) { assistant.setMode(mode); });
    });
    column->addWidget(mode_, 0, Qt::AlignHCenter);
    modeParts_ = new QStackedWidget;
    onlinePart_ = makeOnlineSetup();
    modeParts_->addWidget(onlinePart_);
    column->addWidget(modeParts_);

    auto* action = new QWidget;
    auto* buttons = new QHBoxLayout(action);
    buttons->setContentsMargins(0, 0, 0, 0);
    download_ = onboardingPrimary(onboardingText("Download and Continue"), "downloadAndContinue");
    assistantContinue_ = onboardingPrimary(onboardingText("Continue"), "continue");
    cancel_ = new QPushButton(onboardingText("Cancel"));
    cancel_->setObjectName("cancel");
    saveKey_ = onboardingPrimary(QString(), "saveKey");
    for (QPushButton* button : {cancel_, download_, assistantContinue_, saveKey_}) {
        buttons->addWidget(button);
    }
    connect(download_, &QPushButton::clicked, this, [this] {
        if (const auto builtIn = settings_.store->settings().assistant.local.builtIn();
            builtIn && settings_.downloads) {
            settings_.downloads->start(*builtIn, [] {});
        }
        model_->setStep(Step::permissions);
    });
    connect(assistantContinue_, &QPushButton::clicked, this,
            [this] { model_->setStep(Step::permissions); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        model_->setChangingKey(false);
        model_->setKey("");
    });
    connect(saveKey_, &QPushButton::clicked, this, [this] { startKeySave(); });

    auto* page = new StepLayout("tovin.mascot", "Choose how Tovin thinks", "", {}, content, action);
    stepPages_[static_cast<int>(Step::assistant)] = page;
    return page;
}

QWidget* OnboardingView::makeOnlineSetup() {
    auto* setup = new QWidget;
    auto* column = new QVBoxLayout(setup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* gridHolder = new QWidget;
    grid_ = new QGridLayout(gridHolder);
    grid_->setContentsMargins(16, 16, 16, 16);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(16);
    grid_->setColumnStretch(1, 1);

    std::vector<QString> names;
    for (const OnlineService service : kOnboardingServices) {
        names.push_back(onboardingPlain(OnlineServices::name(service)));
    }
    provider_ = new PopUp(names);
    provider_->setObjectName("provider");
    provider_->setAccessibleName(onboardingText("Provider"));
    provider_->setOnPick([this](int index) { chooseService(index); });
    grid_->addWidget(onboardingRowLabel("Provider"), 0, 0);
    grid_->addWidget(provider_, 0, 1);

    address_ = new QLineEdit;
    address_->setObjectName("address");
    address_->setAccessibleName(onboardingText("Address"));
    address_->setPlaceholderText(QStringLiteral("https://models.example.com/v1"));
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editAssistant(
            [&text](AssistantSettings& assistant) { assistant.customURL = text.toStdString(); });
    });
    grid_->addWidget(onboardingRowLabel("Address"), 1, 0);
    grid_->addWidget(address_, 1, 1);

    // The key once saved, and the assistant of the service.
    auto* savedRow = new QWidget;
    auto* savedLine = new QHBoxLayout(savedRow);
    savedLine->setContentsMargins(0, 0, 0, 0);
    savedLine->setSpacing(8);
    auto* check = new QLabel;
    check->setPixmap(
        Symbol::pixmap("checkmark.circle.fill", 16, qColor(Palette::done()), devicePixelRatioF()));
    saved_ = new QLabel(onboardingText("Saved in your keyring"));
    saved_->setObjectName("savedInKeyring");
    setTextColor(saved_, qColor(Palette::done()));
    changeKey_ =
        new LinkButton(onboardingText("Change Key…"), [this] { model_->setChangingKey(true); });
    changeKey_->setObjectName("changeKey");
    savedLine->addWidget(check);
    savedLine->addWidget(saved_);
    savedLine->addWidget(changeKey_);
    savedLine->addStretch(1);
    grid_->addWidget(onboardingRowLabel("Key"), 2, 0);
    grid_->addWidget(savedRow, 2, 1);
    modelPicker_ = new PopUp({});
    modelPicker_->setObjectName("assistantPicker");
    modelPicker_->setAccessibleName(onboardingText("Assistant"));
    modelPicker_->setOnPick([this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < pickerIds_.size()) {
            const std::string id = pickerIds_[static_cast<std::size_t>(index)];
            editAssistant([&id](AssistantSettings& assistant) { assistant.model = id; });
        }
    });
    grid_->addWidget(onboardingRowLabel("Assistant"), 3, 0);
    grid_->addWidget(modelPicker_, 3, 1);

    // The key to type.
    auto* entry = new QWidget;
    auto* entryColumn = new QVBoxLayout(entry);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(8);
    keyField_ = new MaskedField;
    keyField_->setObjectName("key");
    keyField_->setOnReturn([this] { startKeySave(); });
    connect(keyField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setKey(text.toStdString()); });
    keyProblem_ = new ProblemRow;
    keyProblem_->setObjectName("keyProblem");
    checking_ = onboardingCaption(onboardingText("Checking the key…"));
    checking_->setObjectName("checking");
    keyLink_ = new LinkButton(QString());
    keyLink_->setObjectName("keyLink");
    keyLink_->setFont(qFont(Typography::status()));
    keyLink_->setOnClick([this] {
        const auto page = OnlineServices::keyPage(settings_.store->settings().assistant.service);
        if (page && settings_.openAddress) {
            settings_.openAddress(page->string());
        }
    });
    keySteps_ = onboardingCaption(QString());
    keySteps_->setObjectName("keySteps");
    for (QWidget* widget :
         std::initializer_list<QWidget*>{keyField_, keyProblem_, checking_, keyLink_, keySteps_}) {
        entryColumn->addWidget(widget, 0, widget == keyLink_ ? Qt::AlignLeft : Qt::Alignment());
    }
    grid_->addWidget(onboardingRowLabel("Key"), 4, 0, Qt::AlignTop | Qt::AlignRight);
    grid_->addWidget(entry, 4, 1);
    column->addWidget(::tovin::card(gridHolder, 8));

    footnote_ = new QWidget;
    footnote_->setObjectName("footnote");
    auto* footLine = new QHBoxLayout(footnote_);
    footLine->setContentsMargins(0, 0, 0, 0);
    footLine->setSpacing(4);
    auto* footText = onboardingCaption(
        onboardingText("No account? Tovin can run an assistant on this computer: free and "
                       "private."));
    footText->setWordWrap(false);
    auto* useThis = new LinkButton(onboardingText("Use This Computer"), [this] {
        editAssistant(
            [](AssistantSettings& assistant) { assistant.setMode(AssistantMode::onThisComputer); });
    });
    useThis->setObjectName("useThisComputer");
    useThis->setFont(qFont(Typography::caption()));
    footLine->addStretch(1);
    footLine->addWidget(footText);
    footLine->addWidget(useThis);
    footLine->addStretch(1);
    column->addWidget(footnote_);
    column->addStretch(1);
    return setup;
}

void OnboardingView::ensureModePart() {
    const AssistantSettings& assistant = settings_.store->settings().assistant;
    const AssistantMode mode = assistant.mode();
    if (mode == AssistantMode::onThisComputer && localPart_ == nullptr) {
        auto* form = new GroupedForm;
        LocalModelsModel::Services models = localModelsServices(settings_);
        models.hardware = services_.hardware;
        form->addSection(new LocalModelsView(std::move(models), true));
        localPart_ = form;
        modeParts_->addWidget(localPart_);
    }
    if (mode == AssistantMode::advanced && advancedPart_ == nullptr) {
        auto* form = new GroupedForm;
        advancedSetup_ = new LocalAssistantSetup(
            LocalAssistantSetupModel::fromSettings(settings_),
            onboardingPlain(std::string(LocalAssistant::appHowToGet(assistant.local.app)) + "."));
        form->addSection(advancedSetup_);
        advancedPart_ = form;
        modeParts_->addWidget(advancedPart_);
    }
    if (advancedSetup_ != nullptr) {
        advancedSetup_->setFooter(
            onboardingPlain(std::string(LocalAssistant::appHowToGet(assistant.local.app)) + "."));
    }
    QWidget* current = mode == AssistantMode::online           ? onlinePart_
                       : mode == AssistantMode::onThisComputer ? localPart_
                                                               : advancedPart_;
    // The parts scroll with the page, in its one scroll area: the stack holds only the part
    // shown, so that the page is as tall as that part, not as the tallest one (a stack asks each
    // of its pages how tall it is at a width, shown or not).
    for (QWidget* part : {onlinePart_, localPart_, advancedPart_}) {
        if (part != nullptr && part != current && modeParts_->indexOf(part) >= 0) {
            modeParts_->removeWidget(part);
        }
    }
    if (modeParts_->indexOf(current) < 0) {
        modeParts_->addWidget(current);
    }
    modeParts_->setCurrentWidget(current);
}

void OnboardingView::redrawAssistant() {
    const AssistantSettings& assistant = settings_.store->settings().assistant;
    const AssistantMode mode = assistant.mode();
    page(Step::assistant)->setMessage(assistantModeSummary(mode));
    for (std::size_t i = 0; i < kOnboardingModes.size(); ++i) {
        if (kOnboardingModes[i] == mode) {
            mode_->setCurrent(static_cast<int>(i));
        }
    }
    ensureModePart();
    redrawOnline();

    const bool local = assistant.provider == AssistantSettings::Provider::local;
    const std::optional<LocalModel> builtIn = local ? assistant.local.builtIn() : std::nullopt;
    const bool offersDownload = builtIn && !builtIn->isDownloaded() &&
                                !(settings_.downloads && settings_.downloads->running(builtIn->id));
    const bool keySaved = model_->hasKey() && !model_->changingKey();
    download_->setVisible(offersDownload);
    if (offersDownload) {
        download_->setEnabled(LocalModels::fits(
            *builtIn, services_.hardware ? *services_.hardware : ComputerHardware::current()));
    }
    assistantContinue_->setVisible(!offersDownload && (local || keySaved));
    const bool entering = !local && !keySaved;
    cancel_->setVisible(entering && model_->changingKey());
    saveKey_->setVisible(entering);
    saveKey_->setText(
        onboardingText(model_->changingKey() ? "Save New Key" : "Use Online Assistant"));
    saveKey_->setEnabled(!model_->key().empty() && !model_->checking());
}

void OnboardingView::redrawOnline() {
    const AssistantSettings& assistant = settings_.store->settings().assistant;
    const OnlineService service = assistant.service;
    for (std::size_t i = 0; i < kOnboardingServices.size(); ++i) {
        if (kOnboardingServices[i] == service) {
            provider_->setCurrent(static_cast<int>(i));
        }
    }
    const bool custom = service == OnlineService::custom;
    for (int column = 0; column < 2; ++column) {
        grid_->itemAtPosition(1, column)->widget()->setVisible(custom);
    }
    if (address_->text().toStdString() != assistant.customURL) {
        address_->setText(onboardingPlain(assistant.customURL));
    }
    const bool keySaved = model_->hasKey() && !model_->changingKey();
    for (int row : {2, 3}) {
        for (int column = 0; column < 2; ++column) {
            grid_->itemAtPosition(row, column)->widget()->setVisible(keySaved);
        }
    }
    for (int column = 0; column < 2; ++column) {
        grid_->itemAtPosition(4, column)->widget()->setVisible(!keySaved);
    }
    footnote_->setVisible(!keySaved);

    // The assistant picker: the service's suggestions, then the id in force when it is none of
    // them.
    std::vector<std::string> ids;
    std::vector<QString> titles;
    for (const ModelSuggestion& suggestion : OnlineServices::suggestions(service)) {
        ids.push_back(suggestion.id);
        titles.push_back(
            onboardingPlain(formatText(loc("%@ — %@"), {suggestion.name, suggestion.detail})));
    }
    if (std::find(ids.begin(), ids.end(), assistant.model) == ids.end()) {
        ids.push_back(assistant.model);
        titles.push_back(onboardingPlain(assistant.model));
    }
    if (ids != pickerIds_) {
        pickerIds_ = ids;
        modelPicker_->blockSignals(true);
        modelPicker_->clear();
        for (const QString& title : titles) {
            modelPicker_->addItem(title);
        }
        modelPicker_->blockSignals(false);
    }
    modelPicker_->setCurrent(
        static_cast<int>(std::find(ids.begin(), ids.end(), assistant.model) - ids.begin()));

    keyField_->setAccessibleName(
        onboardingPlain(formatText(loc("%@ key"), {OnlineServices::name(service)})));
    keyField_->setPlaceholderText(onboardingPlain(OnlineServices::keyHint(service)));
    if (keyField_->text().toStdString() != model_->key()) {
        keyField_->setText(onboardingPlain(model_->key()));
    }
    keyProblem_->setText(model_->keyProblem() ? onboardingText(*model_->keyProblem()) : QString());
    checking_->setVisible(!model_->keyProblem() && model_->checking());
    const auto page = OnlineServices::keyPage(service);
    keyLink_->setVisible(page && !page->host().empty());
    if (page) {
        keyLink_->setText(onboardingPlain(formatText(loc("Get a key at %@"), {page->host()})));
    }
    keySteps_->setText(onboardingPlain(OnlineServices::keySteps(service)));
}

void OnboardingView::startKeySave() {
    // The settings as they are when the person acts.
    model_->saveKey(settings_.store->settings().assistant);
}

void OnboardingView::chooseService(int index) {
    const OnlineService service = kOnboardingServices.at(static_cast<std::size_t>(index));
    editAssistant([service](AssistantSettings& assistant) { assistant.choose(service); });
    model_->setHasKey(model_->keyExists(service));
    model_->setChangingKey(false);
    model_->setKeyProblem(std::nullopt);
}

void OnboardingView::editAssistant(const std::function<void(AssistantSettings&)>& change) {
    TovinSettings settings = settings_.store->settings();
    change(settings.assistant);
    settings_.store->setSettings(std::move(settings));
}

// ---- The permissions page.

QWidget* OnboardingView::makePermissionsPage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    microphoneRow_ = new PermissionRow(
        "mic", "Microphone", "So you can hold a key and speak. Your voice stays on this computer.",
        model_->microphoneGranted(), [this] { model_->requestMicrophone(); });
    microphoneRow_->setObjectName("microphone");
    accessibilityRow_ = new PermissionRow(
        "keyboard", "Accessibility",
        "So Tovin can work in your desktop apps when a task needs them.",
        model_->accessibilityGranted(), [this] { model_->requestAccessibility(); });
    accessibilityRow_->setObjectName("accessibility");
    // Nothing to ask for here: the session allows it or not, and the portal's desktops ask
    // themselves, the first time a task needs it.
    screenControlRow_ = new PermissionRow("cursorarrow.click", "Screen control",
                                          ScreenControl::reason(model_->screenControl()),
                                          model_->screenControl().allowed, nullptr);
    screenControlRow_->setObjectName("screenControl");
    column->addWidget(microphoneRow_);
    noMicrophone_ = onboardingCaption(onboardingText(
        "No microphone was found. Connect one, or check your sound settings, then click "
        "Allow… again. Tovin works without one: type your requests."));
    noMicrophone_->setObjectName("noMicrophone");
    noMicrophone_->hide();
    column->addWidget(noMicrophone_);
    column->addWidget(accessibilityRow_);
    column->addWidget(screenControlRow_);
    resetRow_ = new QWidget;
    resetRow_->setObjectName("resetRow");
    auto* reset = new QHBoxLayout(resetRow_);
    reset->setContentsMargins(0, 0, 0, 0);
    reset->setSpacing(8);
    auto* still = onboardingCaption(onboardingText(
        "Still off? Turn on assistive technologies in your desktop’s accessibility settings."));
    auto* askAgain =
        new LinkButton(onboardingText("Ask Again"), [this] { model_->resetAccessibility(); });
    askAgain->setObjectName("askAgain");
    askAgain->setFont(qFont(Typography::caption()));
    reset->addWidget(still, 1);
    reset->addWidget(askAgain);
    column->addWidget(resetRow_);

    permissionsAction_ = onboardingPrimary(QString(), "permissionsAction");
    connect(permissionsAction_, &QPushButton::clicked, this,
            [this] { model_->setStep(Step::chrome); });
    auto* page = new StepLayout(
        "hand.raised.fill", "Three permissions",
        "Tovin asks only for what it needs. You can change these in your desktop’s settings.",
        [this] { model_->setStep(Step::assistant); }, content, permissionsAction_);
    stepPages_[static_cast<int>(Step::permissions)] = page;
    return page;
}

// ---- The browser page.

QWidget* OnboardingView::makeChromePage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    card_ = new ChromeSetupView(*chrome_);
    column->addWidget(card_);
    connected_ = new QWidget;
    connected_->setObjectName("connectedPart");
    auto* connectedColumn = new QVBoxLayout(connected_);
    connectedColumn->setContentsMargins(0, 0, 0, 0);
    connectedColumn->setSpacing(8);
    auto* again = onboardingCaption(QString::fromStdString(
        chrome_->named(loc("To connect again (another Chrome profile, or after removing the "
                           "extension), set it up again and load Tovin’s extension again."))));
    again->setAlignment(Qt::AlignHCenter);
    connectedColumn->addWidget(again);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    auto* setUpAgain = new QPushButton(onboardingText("Set Up Again"));
    setUpAgain->setObjectName("setUpAgain");
    connect(setUpAgain, &QPushButton::clicked, this, [this] { chrome_->setUp(); });
    switchBrowser_ = new QPushButton;
    switchBrowser_->setObjectName("switchBrowser");
    connect(switchBrowser_, &QPushButton::clicked, this,
            [this] { chrome_->setEnabled(!chrome_->enabled()); });
    controls->addStretch(1);
    controls->addWidget(setUpAgain);
    controls->addWidget(switchBrowser_);
    controls->addStretch(1);
    connectedColumn->addLayout(controls);
    worksIn_ = onboardingCaption(QString());
    worksIn_->setObjectName("worksIn");
    worksIn_->setAlignment(Qt::AlignHCenter);
    connectedColumn->addWidget(worksIn_);
    column->addWidget(connected_);

    chromeAction_ = onboardingPrimary(QString(), "chromeAction");
    connect(chromeAction_, &QPushButton::clicked, this, [this] { model_->setStep(Step::sample); });
    // Named as the person knows it: a desktop with only Chromium has no Chrome to offer.
    const std::string& browser = chrome_->browser();
    auto* page = new StepLayout(
        "safari", "Use your " + browser + "?",
        "Tovin can work in your own " + browser +
            ", signed in as you, in its own tabs and only on sites you allow. Or skip this: Tovin "
            "uses its own browser and you sign in there once per site.",
        [this] { model_->setStep(Step::permissions); }, content, chromeAction_);
    stepPages_[static_cast<int>(Step::chrome)] = page;
    return page;
}

// ---- The sample page.

QWidget* OnboardingView::makeSamplePage() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* request = new QLabel(onboardingPlain(std::string(sampleRequest)));
    request->setObjectName("sampleRequest");
    request->setTextFormat(Qt::PlainText);
    request->setWordWrap(true);
    request->setFont(qFont(Typography::body()));
    request->setContentsMargins(16, 16, 16, 16);
    column->addWidget(::tovin::card(request, 16));
    NewsSignup* news = services_.news
                           ? new NewsSignup(TovinNews::Source::onboarding, false, *services_.news)
                           : new NewsSignup(TovinNews::Source::onboarding, false, settings_.main);
    news->setObjectName("news");
    column->addWidget(news);
    auto* usage = services_.usage ? new UsageCountsToggle(false, *services_.usage)
                                  : new UsageCountsToggle(false);
    usage->setObjectName("usageCounts");
    usage->setContentsMargins(16, 0, 16, 0);
    column->addWidget(usage);

    auto* action = new QWidget;
    auto* buttons = new QHBoxLayout(action);
    buttons->setContentsMargins(0, 0, 0, 0);
    skip_ = new QPushButton(onboardingText("Skip"));
    skip_->setObjectName("skip");
    tryIt_ = onboardingPrimary(onboardingText("Try It"), "tryIt");
    buttons->addWidget(skip_);
    buttons->addSpacing(8);
    buttons->addWidget(tryIt_);
    connect(skip_, &QPushButton::clicked, this, [this] {
        recordOnboarding(false);
        // The host may close the window, and this view with it: nothing of it is used after.
        const auto skip = onSkip_;
        if (skip) {
            skip();
        }
    });
    connect(tryIt_, &QPushButton::clicked, this, [this] {
        recordOnboarding(true);
        const auto start = onStartSample_;
        if (start) {
            start(std::string(sampleRequest));
        }
    });
    auto* page = new StepLayout(
        "tovin.mascot", "Try your first task", sampleMessage(),
        [this] { model_->setStep(Step::chrome); }, content, action);
    stepPages_[static_cast<int>(Step::sample)] = page;
    return page;
}

std::string OnboardingView::sampleMessage() const {
    // The key as the session has it: one that never reaches Tovin is not advertised as working.
    CommandBarKey::Status status =
        settings_.commandBarKey ? settings_.commandBarKey() : CommandBarKey::Status{};
    const bool known = !status.chord.empty();
    if (!known) {
        status.chord = settings_.defaults ? CommandBarKey::chosen(*settings_.defaults)
                                          : std::string(CommandBarKey::defaultChord);
    }
    // The sample starts in no project: its note is saved in the task's own folder, where its
    // results show it.
    const std::string watch =
        "Watch Tovin work: it searches, then saves a note in the task\u2019s own folder, shown "
        "with its results.";
    if (!known || status.state == CommandBarKey::State::ready) {
        return watch + " Next time, press " + status.chord + " from anywhere.";
    }
    return watch + " " + CommandBarKey::problem(status);
}

void OnboardingView::recordOnboarding(bool triedSample) {
    const UsageCounts::Properties properties{
        {"step", UsageCounts::Value::word("finished")},
        {"tried_sample", UsageCounts::Value::bool_(triedSample)},
        {"news", UsageCounts::Value::bool_(services_.newsJoined().has_value())},
    };
    // Handed over after the exits ran; the switch is read then.
    settings_.main->post([record = services_.record, usageOn = services_.usageOn, properties] {
        record(properties, usageOn());
    });
}

// ---- Every page.

void OnboardingView::redraw() {
    const Step step = model_->step();
    indicator_->setCurrent(static_cast<int>(step));
    pages_->setCurrentIndex(static_cast<int>(step));
    if (step == Step::permissions) {
        if (!recheck_->isActive()) {
            recheck_->start();
        }
    } else {
        recheck_->stop();
    }
    redrawAssistant();
    if (step == Step::sample) {
        stepPages_[static_cast<int>(Step::sample)]->setMessage(sampleMessage());
    }

    microphoneRow_->setGranted(model_->microphoneGranted());
    noMicrophone_->setVisible(model_->microphoneMissing());
    accessibilityRow_->setGranted(model_->accessibilityGranted());
    screenControlRow_->setReason(ScreenControl::reason(model_->screenControl()));
    screenControlRow_->setGranted(model_->screenControl().allowed);
    resetRow_->setVisible(model_->askedAccessibility() && !model_->accessibilityGranted());
    permissionsAction_->setText(
        onboardingText(model_->permissionsGiven() ? "Continue" : "Not Now"));

    const bool connected = chrome_->status() == ChromeExtension::Status::connected;
    connected_->setVisible(connected);
    switchBrowser_->setText(QString::fromStdString(
        chrome_->named(loc(chrome_->enabled() ? "Use Tovin’s Own Browser" : "Use My Chrome"))));
    worksIn_->setText(QString::fromStdString(chrome_->named(loc(
        chrome_->enabled() ? "Tovin works in your Chrome." : "Tovin works in its own browser."))));
    chromeAction_->setText(onboardingText(connected ? "Continue" : "Not Now"));
}

}  // namespace tovin
