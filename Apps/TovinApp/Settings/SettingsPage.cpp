#include "TovinApp/Settings/SettingsPage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "TovinApp/Settings/GeneralSettings.h"
#include "TovinApp/Settings/MemorySettingsView.h"
#include "TovinApp/Settings/PageHeader.h"
#include "TovinApp/Settings/SettingsContents.h"
#include "TovinApp/Settings/SettingsServices.h"
#include "TovinApp/Settings/WebSearchSettings.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/Form/SidebarList.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr int kContentMaxWidth = 820;

bool isGeneral(SettingsPart part) {
    return part == SettingsPart::sites || part == SettingsPart::approvals ||
           part == SettingsPart::keyboard || part == SettingsPart::appearance;
}

std::string partId(SettingsPart part) {
    return std::string(SettingsParts::rawValue(part));
}

}  // namespace

SettingsPage::SettingsPage(const SettingsServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      model_(std::make_unique<SettingsPageModel>(*services.store, *services.defaults)) {
    auto* whole = new QHBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    whole->addWidget(splitter_);

    std::vector<std::vector<SidebarList::Item>> groups;
    for (const auto& group : SettingsParts::sidebarGroups()) {
        std::vector<SidebarList::Item> rows;
        for (const SettingsPart part : group) {
            rows.push_back({partId(part),
                            QString::fromStdString(loc(SettingsParts::rawValue(part))),
                            std::string(SettingsParts::symbol(part)), SettingsParts::tile(part)});
        }
        groups.push_back(std::move(rows));
    }
    sidebar_ = new SidebarList(std::move(groups));
    sidebar_->setMinimumWidth(220);
    sidebar_->setMaximumWidth(280);
    sidebar_->setOnSelect(
        [this](const std::string& id) { model_->select(SettingsParts::fromRawValue(id)); });
    auto* sidebarColumn = new QWidget;
    auto* sidebarBox = new QVBoxLayout(sidebarColumn);
    sidebarBox->setContentsMargins(10, 12, 10, 12);
    sidebarBox->addWidget(sidebar_);
    sidebarColumn->setMinimumWidth(220);
    sidebarColumn->setMaximumWidth(280);
    splitter_->addWidget(sidebarColumn);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    header_ = new PageHeader({}, {});
    auto* headerBox = new QWidget;
    auto* headerLine = new QVBoxLayout(headerBox);
    headerLine->setContentsMargins(44, 24, 32, 16);
    headerLine->addWidget(header_);
    detailColumn->addWidget(headerBox);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    detailColumn->addWidget(scroll_, 1);
    splitter_->addWidget(detail);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({240, 720});

    followStyle(this, [this] {
        QPalette palette = windowPalette();
        setPalette(palette);
        setAutoFillBackground(true);
        QPalette side = palette;
        side.setColor(QPalette::Base, qColor(Palette::windowBackground()));
        sidebar_->setPalette(side);
        scroll_->viewport()->setAutoFillBackground(false);
    });

    token_ = model_->observe([this] { showPart(model_->shown()); });
    showPart(model_->shown());
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::keyPressEvent(QKeyEvent* event) {
    // What no field or list used (an open menu takes its own Escape first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPage::showPart(SettingsPart part) {
    sidebar_->select(model_->part() ? std::optional(partId(*model_->part())) : std::nullopt);
    header_->set(std::string(SettingsParts::rawValue(part)),
                 std::string(SettingsParts::summary(part)));

    // A request for the part already shown keeps its content as it is.
    if (contentPart_ == part) {
        return;
    }
    contentPart_ = part;
    if (isGeneral(part) && general_ != nullptr && content_ == general_) {
        general_->setPart(part);
        return;
    }
    QWidget* next = nullptr;
    general_ = nullptr;
    switch (part) {
        case SettingsPart::sites:
        case SettingsPart::approvals:
        case SettingsPart::keyboard:
        case SettingsPart::appearance:
            general_ = new GeneralSettings(services_, part);
            next = general_;
            break;
        case SettingsPart::search:
            next = new SearchSettingsPage(services_);
            break;
        case SettingsPart::memory:
            next = new MemorySettingsView(services_);
            break;
        case SettingsPart::assistant:
            next = makeAssistantSettings(services_);
            break;
        case SettingsPart::instructions:
            next = makeInstructionsSettings(services_);
            break;
        case SettingsPart::browser:
            next = makeBrowserSettings(services_);
            break;
        case SettingsPart::about:
            next = makeAboutSettings(services_);
            break;
    }
    // The content: at most 820 wide, at the top left; the form's sections stand out 12 points
    // past their texts, which line up with the header's.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, 0, 32, 24);
    auto* line = new QHBoxLayout;
    next->setMaximumWidth(kContentMaxWidth);
    line->addWidget(next, 1);
    line->addStretch(0);
    column->addLayout(line);
    column->addStretch(1);
    holder->setAutoFillBackground(false);
    // The old content goes once the event that switched the part is done with it.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(holder);
    content_ = next;
}

}  // namespace tovin
