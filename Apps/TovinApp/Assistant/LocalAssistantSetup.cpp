#include "TovinApp/Assistant/LocalAssistantSetup.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/CheckStatus.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/PopUp.h"

namespace tovin {
namespace {

QString setupText(const std::string& text) {
    return QString::fromStdString(text);
}

int setupAppIndex(LocalAssistant::App app) {
    for (std::size_t i = 0; i < LocalAssistant::others.size(); ++i) {
        if (LocalAssistant::others[i] == app) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The status line's look for each state of the check.
CheckState setupStatus(const LocalAssistantSetupModel& model) {
    using Kind = LocalAssistantSetupModel::Check::Kind;
    switch (model.check().kind) {
        case Kind::idle:
            return CheckState::idle();
        case Kind::checking:
            return CheckState::checking(model.statusText());
        case Kind::works:
            return CheckState::works(model.statusText());
        case Kind::notRunning:
        case Kind::failed:
            return CheckState::failed(model.statusText());
    }
    return CheckState::idle();
}

}  // namespace

LocalAssistantSetup::LocalAssistantSetup(LocalAssistantSetupModel::Services services,
                                         const QString& footer, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<LocalAssistantSetupModel>(std::move(services))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(setupText(loc("App on this computer")), footer, this);
    column->addWidget(section_);

    std::vector<QString> apps;
    for (const LocalAssistant::App app : LocalAssistant::others) {
        apps.push_back(setupText(std::string(LocalAssistant::appLabel(app))));
    }
    app_ = new PopUp(apps);
    app_->setOnPick([this](int index) {
        model_->setApp(LocalAssistant::others[static_cast<std::size_t>(index)]);
    });
    section_->addRow(setupText(loc("App")), app_);

    address_ = new QLineEdit;
    address_->setMinimumWidth(240);
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setAddress(text.toStdString()); });
    section_->addRow(setupText(loc("Address")), address_);

    auto* assistant = new QWidget;
    auto* assistantLine = new QHBoxLayout(assistant);
    assistantLine->setContentsMargins(0, 0, 0, 0);
    assistantLine->setSpacing(8);
    name_ = new QLineEdit;
    name_->setAccessibleName(setupText(loc("Assistant")));
    name_->setMinimumWidth(200);
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setName(text.toStdString()); });
    assistantLine->addWidget(name_, 1, Qt::AlignVCenter);
    installed_ = new QToolButton;
    installed_->setText(setupText(loc("Installed")));
    installed_->setPopupMode(QToolButton::InstantPopup);
    installed_->setMenu(new QMenu(installed_));
    connect(installed_->menu(), &QMenu::aboutToShow, this, [this] { fillInstalled(); });
    assistantLine->addWidget(installed_, 0, Qt::AlignVCenter);
    section_->addRow(setupText(loc("Assistant")), assistant);

    auto* connection = new QWidget;
    auto* connectionLine = new QHBoxLayout(connection);
    connectionLine->setContentsMargins(0, 0, 0, 0);
    connectionLine->setSpacing(8);
    status_ = new CheckStatus;
    status_->textLabel()->setWordWrap(true);
    connectionLine->addWidget(status_, 1, Qt::AlignVCenter);
    open_ = new QPushButton;
    open_->setAutoDefault(false);
    connect(open_, &QPushButton::clicked, this, [this] { model_->openApp(); });
    connectionLine->addWidget(open_, 0, Qt::AlignVCenter);
    check_ = new QPushButton(setupText(loc("Check")));
    check_->setAutoDefault(false);
    connect(check_, &QPushButton::clicked, this, [this] { model_->runCheck(); });
    connectionLine->addWidget(check_, 0, Qt::AlignVCenter);
    section_->addRow(setupText(loc("Connection")), connection);

    token_ = model_->observe([this] { redraw(); });
    redraw();
}

LocalAssistantSetup::~LocalAssistantSetup() = default;

void LocalAssistantSetup::setFooter(const QString& footer) {
    section_->setFooter(footer);
}

void LocalAssistantSetup::fillInstalled() {
    QMenu* menu = installed_->menu();
    menu->clear();
    if (model_->installed().empty()) {
        menu->addAction(setupText(loc("Nothing found yet")))->setEnabled(false);
    }
    for (const std::string& name : model_->installed()) {
        // Names come from the server: shown as plain text, "&" kept as it is.
        QString title = setupText(name);
        title.replace('&', QStringLiteral("&&"));
        menu->addAction(title, this, [this, name] { model_->setName(name); });
    }
    menu->addSeparator();
    menu->addAction(setupText(loc("Look Again")), this, [this] { model_->find(); });
}

void LocalAssistantSetup::redraw() {
    const LocalAssistant local = model_->local();
    app_->setCurrent(setupAppIndex(local.app));
    if (address_->text().toStdString() != local.address) {
        address_->setText(setupText(local.address));
    }
    address_->setPlaceholderText(setupText(std::string(LocalAssistant::appAddress(local.app))));
    if (name_->text().toStdString() != local.name) {
        name_->setText(setupText(local.name));
    }
    name_->setPlaceholderText(setupText(LocalAssistant::appSuggestion(local.app)));
    status_->set(setupStatus(*model_));
    const bool openable = model_->openableApp().has_value();
    open_->setVisible(openable);
    open_->setText(setupText(model_->openTitle()));
    check_->setEnabled(model_->canCheck());
}

}  // namespace tovin
