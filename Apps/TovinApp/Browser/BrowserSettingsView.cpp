#include "TovinApp/Browser/BrowserSettingsView.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "TovinApp/Browser/ChromeSetupView.h"
#include "TovinApp/Browser/QuickDecisionsSection.h"
#include "TovinApp/Settings/SettingsContents.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Settings/SiteSection.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Approvals/StandingApprovals.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinInfer/Engine/OnlineAssistantKey.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/Switch.h"

namespace tovin {
namespace {

QString browserText(const std::string& text) {
    return QString::fromStdString(text);
}

std::string browserYourAssistant(const AssistantSettings& assistant) {
    return formatText(loc("Your assistant (%@)"), {assistant.activeModel()});
}

}  // namespace

BrowserSettingsView::Browsing BrowserSettingsView::browsing(const AssistantSettings& assistant) {
    Browsing shown;
    if (assistant.provider == AssistantSettings::Provider::local) {
        shown.row = formatText(loc("%@ on this computer"),
                               {std::string(LocalAssistant::appLabel(assistant.local.app))});
        shown.footer =
            loc("With an app on this computer, it decides every step itself; nothing goes online.");
        return shown;
    }
    shown.picker = assistant.service == OnlineService::openRouter;
    if (!shown.picker) {
        shown.row = browserYourAssistant(assistant);
    }
    shown.footer = formatText(
        loc("Tovin works on web pages one small step at a time. Fast uses %@ and is the "
            "quickest; your assistant is slower but better on tricky sites. Applies to the next "
            "task."),
        {AssistantSettings::browserModel()});
    return shown;
}

ChromeSetupModel::Services chromeSetupServices(const SettingsServices& services) {
    ChromeSetupModel::Services chrome;
    chrome.main = services.main;
    chrome.defaults = services.defaults;
    chrome.worker = services.worker;
    chrome.status = services.chromeStatus;
    chrome.setUp = services.chromeSetUp;
    chrome.extensionFolder = services.chromeExtensionFolder;
    return chrome;
}

BrowserSettingsView::BrowserSettingsView(const SettingsServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    chrome_ = std::make_unique<ChromeSetupModel>(chromeSetupServices(services_));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new GroupedForm;
    column->addWidget(form);

    // 1. Who decides each browser step.
    browsing_ = form->addSection(browserText(loc("Browsing")));
    decidedBy_ = new QLabel;
    decidedBy_->setObjectName("decidedBy");
    decidedBy_->setTextFormat(Qt::PlainText);
    decidedByRow_ = browsing_->addRow(browserText(loc("Each step decided by")), decidedBy_);
    auto* picker = new QWidget;
    auto* choices = new QVBoxLayout(picker);
    choices->setContentsMargins(0, 0, 0, 0);
    fast_ = new QRadioButton(browserText(loc("Fast (about a second a step)")));
    assistant_ = new QRadioButton;
    other_ = new QRadioButton(browserText(loc("Another one")));
    auto* deciders = new QButtonGroup(picker);
    for (QRadioButton* button : {fast_, assistant_, other_}) {
        deciders->addButton(button);
        choices->addWidget(button);
    }
    pickerRow_ = browsing_->addRow(browserText(loc("Each step decided by")), picker);
    otherId_ = new QLineEdit;
    otherId_->setObjectName("openRouterId");
    otherRow_ = browsing_->addRow(browserText(loc("OpenRouter id")), otherId_);
    const std::pair<QRadioButton*, AssistantSettings::BrowsingDecider> picks[] = {
        {fast_, AssistantSettings::BrowsingDecider::fast},
        {assistant_, AssistantSettings::BrowsingDecider::assistant},
        {other_, AssistantSettings::BrowsingDecider::other}};
    for (const auto& [button, decider] : picks) {
        connect(button, &QRadioButton::clicked, this, [this, decider = decider] {
            edit([decider](AssistantSettings& assistant) { assistant.browsing = decider; });
        });
    }
    connect(otherId_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edit([&text](AssistantSettings& assistant) {
            assistant.browsingModel = text.toStdString();
        });
    });

    // 2. Where Tovin browses.
    FormSection* whereSection = form->addSection(
        QString(), browserText(chrome_->named(loc(
                       "In your Chrome, Tovin works only in its own tabs, grouped as “Tovin”, "
                       "and Chrome shows a bar while it does. When Chrome is closed, Tovin uses "
                       "its own browser."))));
    where_ = new QWidget;
    auto* places = new QVBoxLayout(where_);
    places->setContentsMargins(0, 0, 0, 0);
    own_ = new QRadioButton(browserText(loc("Tovin’s own browser")));
    own_->setObjectName("ownBrowser");
    yours_ = new QRadioButton(browserText(chrome_->named(loc("Your Chrome, with your sign-ins"))));
    yours_->setObjectName("yourChrome");
    auto* placeGroup = new QButtonGroup(where_);
    for (QRadioButton* button : {own_, yours_}) {
        placeGroup->addButton(button);
        places->addWidget(button);
    }
    whereSection->addRow(browserText(loc("Where Tovin browses")), where_);
    connect(own_, &QRadioButton::clicked, this, [this] { chrome_->setEnabled(false); });
    connect(yours_, &QRadioButton::clicked, this, [this] { chrome_->setEnabled(true); });

    // 3. The card.
    FormSection* cardSection = form->addSection(browserText(chrome_->named(loc("Your Chrome"))));
    card_ = new ChromeSetupView(*chrome_);
    cardSection->addRow(card_);

    // 4. Asking first.
    FormSection* askSection = form->addSection(
        QString(), browserText(chrome_->named(loc(
                       "Off: Tovin uses your Chrome on any site without asking. Sites you never "
                       "want visited, and sending, buying, posting or sharing your details, "
                       "always ask."))));
    ask_ = new Switch;
    ask_->setObjectName("askFirst");
    ask_->setOn(!services_.defaults->boolean(std::string(StandingApprovals::chromeEverywhereKey)));
    ask_->setOnToggle([this](bool on) {
        services_.defaults->trySet(std::string(StandingApprovals::chromeEverywhereKey), !on);
    });
    askSection->addRow(browserText(loc("Ask before using a new site")), ask_);

    // 5. The sites.
    sites_ = new SiteSection(
        chrome_->named(loc("Sites in your Chrome")),
        chrome_->named(loc("Tovin asks the first time it uses a new site in your Chrome. Remove "
                           "a site to be asked again.")),
        SiteSectionModel::Binding{
            .get = [this] { return chrome_->sites(); },
            .set = [this](std::vector<std::string> sites) { chrome_->setSites(std::move(sites)); },
        });
    form->addSection(sites_);

    // 6. Quick decisions.
    if (services_.downloads) {
        QuickDecisionsModel::Services quick;
        quick.main = services_.main;
        quick.downloads = services_.downloads;
        quick.worker = services_.worker;
        quick.openAddress = services_.openAddress;
        form->addSection(new QuickDecisionsSection(std::move(quick)));
    }

    settingsToken_ =
        services_.store->observe(PrototypeStore::Field::settings, [this] { redraw(); });
    chromeToken_ = chrome_->observe([this] {
        redraw();
        // Never inside the click on a site's own remove control.
        QMetaObject::invokeMethod(
            sites_, [sites = sites_] { sites->refresh(); }, Qt::QueuedConnection);
    });
    redraw();
}

BrowserSettingsView::~BrowserSettingsView() {
    // The views go first: the Chrome card stops its model's watch as it is hidden.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

QRadioButton* BrowserSettingsView::decider(AssistantSettings::BrowsingDecider decider) const {
    switch (decider) {
        case AssistantSettings::BrowsingDecider::fast:
            return fast_;
        case AssistantSettings::BrowsingDecider::assistant:
            return assistant_;
        case AssistantSettings::BrowsingDecider::other:
            return other_;
    }
    return fast_;
}

void BrowserSettingsView::edit(const std::function<void(AssistantSettings&)>& change) {
    TovinSettings settings = services_.store->settings();
    change(settings.assistant);
    services_.store->setSettings(std::move(settings));
}

void BrowserSettingsView::redraw() {
    const AssistantSettings& assistant = services_.store->settings().assistant;
    const Browsing shown = browsing(assistant);
    // An online service without its key is no assistant: none is named, nor offered.
    const bool noAssistant = assistant.provider == AssistantSettings::Provider::online &&
                             services_.onlineKeys != nullptr &&
                             !services_.onlineKeys->exists(assistant.service);
    const std::string yours =
        noAssistant ? loc("Your assistant, once one is set up") : browserYourAssistant(assistant);
    browsing_->setFooter(browserText(shown.footer));
    decidedByRow_->setVisible(!shown.picker);
    decidedBy_->setText(browserText(noAssistant && !shown.picker ? yours : shown.row));
    pickerRow_->setVisible(shown.picker);
    assistant_->setText(browserText(yours));
    assistant_->setEnabled(!noAssistant);
    decider(assistant.browsing)->setChecked(true);
    otherRow_->setVisible(shown.picker &&
                          assistant.browsing == AssistantSettings::BrowsingDecider::other);
    if (otherId_->text().toStdString() != assistant.browsingModel) {
        otherId_->setText(browserText(assistant.browsingModel));
    }
    otherId_->setPlaceholderText(browserText(AssistantSettings::browserModel()));

    (chrome_->enabled() ? yours_ : own_)->setChecked(true);
    where_->setEnabled(chrome_->status() != ChromeExtension::Status::noChrome);
}

QWidget* makeBrowserSettings(const SettingsServices& services) {
    if (services.store == nullptr || !services.main || !services.defaults) {
        return settingsStandIn();
    }
    return new BrowserSettingsView(services);
}

}  // namespace tovin
