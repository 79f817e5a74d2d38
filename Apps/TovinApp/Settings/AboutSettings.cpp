#include "TovinApp/Settings/AboutSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Services/UpdateTexts.h"
#include "TovinApp/Settings/NewsSignup.h"
#include "TovinApp/Settings/SettingsContents.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Settings/UsageCountsToggle.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Updates/AppVersion.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QLabel* plainLabel(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

AboutSettings::AboutSettings(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    if (!services_.now) {
        services_.now = &Date::now;
    }
    const auto open = [this](std::string address) {
        return [this, address] {
            if (services_.openAddress) {
                services_.openAddress(address);
            }
        };
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new GroupedForm;
    outer->addWidget(form);

    // The name, version and tag line beside the icon; this computer under them.
    FormSection* header = form->addSection();
    auto* identity = new QWidget;
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(0, 4, 0, 4);
    identityRow->setSpacing(16);
    if (services_.installedApp) {
        auto* icon = new QLabel;
        icon->setPixmap(appIcon().pixmap(64, 64));
        icon->setFixedSize(64, 64);
        icon_ = icon;
    } else {
        auto* frame = new QWidget;
        frame->setFixedSize(64, 64);
        auto* tile = new MascotTile(56, Palette::brand(), frame);
        tile->move(4, 4);
        icon_ = frame;
    }
    identityRow->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel("Tovin");
    version_ =
        plainLabel(AboutTexts::version(services_.installedApp, services_.version, services_.build));
    QLabel* tag = plainLabel(AboutTexts::tagLine());
    texts->addWidget(name);
    texts->addWidget(version_);
    texts->addWidget(tag);
    identityRow->addLayout(texts, 1);
    header->addRow(identity);
    header->addRow(qs(loc("This computer")), plainLabel(services_.computer));

    // Updates.
    if (services_.updater != nullptr) {
        FormSection* updates =
            form->addSection({}, QString::fromStdString(AboutTexts::updatesFooter()));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        status_ = plainLabel("");
        status_->setWordWrap(false);
        checking_ = new QProgressBar;
        checking_->setRange(0, 0);
        checking_->setTextVisible(false);
        checking_->setFixedSize(48, 6);
        button_ = new QPushButton;
        line->addWidget(status_, 1);
        line->addWidget(checking_);
        line->addWidget(button_);
        updates->addRow(qs(loc("Updates")), row);
        connect(button_, &QPushButton::clicked, this, [this] {
            if (services_.updater->available()) {
                services_.updater->install();
            } else {
                services_.updater->check();
            }
        });
        watching_ = services_.updater->observe([this] { refresh(); });
    }

    // News and contact.
    FormSection* touch =
        form->addSection(qs(loc("Stay in touch")),
                         qs(loc("A person reads every message. No account needed for any of it.")));
    touch->addRow(services_.makeNewsSignup
                      ? services_.makeNewsSignup()
                      : new NewsSignup(TovinNews::Source::settings, true, services_.main));
    const std::string mail = "mailto:" + std::string(contact);
    touch->addRow(qs(loc("Write to us")), new LinkButton(qs(contact), open(mail)));
    if (!community.empty()) {
        touch->addRow(qs(loc("Community")),
                      new LinkButton(qs(loc("Join on Discord")), open(std::string(community))));
    }

    // Usage counts.
    FormSection* improve = form->addSection(qs(loc("Help improve Tovin")),
                                            QString::fromStdString(AboutTexts::usageFooter()));
    improve->addRow(new UsageCountsToggle(true));

    // The web site.
    FormSection* links = form->addSection();
    const std::string site(Updater::webSite);
    links->addRow(new LinkButton(qs(Updater::webDomain), open(site)));
    links->addRow(new LinkButton(qs(loc("What’s New")), open(site + "/resources/changelog.html")));
    links->addRow(new LinkButton(qs(loc("Privacy")), open(site + "/privacy.html")));

    followStyle(this, [name, tag, this] {
        name->setFont(qFont(Typography::title()));
        setTextColor(version_, qColor(Palette::secondaryText()));
        tag->setFont(qFont(Typography::status()));
        setTextColor(tag, qColor(Palette::secondaryText()));
        if (status_ != nullptr) {
            setTextColor(status_, qColor(Palette::secondaryText()));
        }
    });
    refresh();
}

void AboutSettings::refresh() {
    if (services_.updater == nullptr) {
        return;
    }
    const Updater& updater = *services_.updater;
    status_->setText(QString::fromStdString(AboutTexts::status(
        updater.state(), updater.available(), updater.lastChecked(), services_.now())));
    const bool checking = updater.state().kind == Updater::State::Kind::checking;
    checking_->setVisible(checking);
    if (updater.available()) {
        button_->setText(qs(loc("Update and Restart")));
        button_->setDefault(true);
        button_->setEnabled(true);
    } else {
        button_->setText(qs(loc("Check Now")));
        button_->setDefault(false);
        button_->setEnabled(!checking);
    }
}

QWidget* makeAboutSettings(const SettingsServices& services) {
    AboutSettings::Services about;
    about.updater = Updater::shared();
    about.main = services.main;
    about.openAddress = services.openAddress;
    about.installedApp =
        about.updater != nullptr
            ? about.updater->isInstalledApp()
            : Updater::isInstalledApp(Updater::runningProgram(), BuildInfo::main().shortVersion);
    about.version = AppVersion::running();
    about.build = AppVersion::build();
    about.computer = ComputerHardware::current().summary();
    return new AboutSettings(std::move(about));
}

}  // namespace tovin
