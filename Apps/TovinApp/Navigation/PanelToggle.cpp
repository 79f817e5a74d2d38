#include "TovinApp/Navigation/PanelToggle.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <string_view>
#include <utility>

#include "TovinApp/Navigation/Navigator.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Symbol.h"

namespace tovin {

namespace {

QString text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PanelToggle::PanelToggle(Navigator* navigator, std::function<void()> toggled, QWidget* parent)
    : QWidget(parent),
      navigator_(navigator),
      toggled_(std::move(toggled)),
      button_(new QToolButton(this)) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(button_);
    button_->setIcon(Symbol::icon("desktopcomputer"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(button_, &QToolButton::clicked, this, [this] {
        if (navigator_ != nullptr) {
            navigator_->setShowsPanel(!isOn());
        }
        if (toggled_) {
            toggled_();
        }
        refresh();
    });
    refresh();
}

bool PanelToggle::isOn() const {
    return navigator_ != nullptr && navigator_->showsPanel();
}

void PanelToggle::refresh() {
    const bool on = isOn();
    button_->setText(text(loc(on ? "Hide Computer" : "Show Computer")));
    button_->setToolTip(text(loc(on ? "Hide Tovin’s computer"
                                    : "Show Tovin’s computer: its browser, files and commands")));
}

}  // namespace tovin
