#include "TovinUI/CopyButton.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/ViewTime.h"

namespace tovin {

CopyButton::CopyButton(std::function<std::string()> text, bool showsTitle, QWidget* parent)
    : QToolButton(parent),
      text_(std::move(text)),
      showsTitle_(showsTitle),
      alive_(std::make_shared<CopyButton*>(this)) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(showsTitle_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, [this] { copy(); });
    followStyle(this, [this] { refresh(); });
}

CopyButton::~CopyButton() {
    for (const MainExecutor::Delayed& turnBack : turnBacks_) {
        turnBack.cancel();
    }
}

void CopyButton::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text_()));
    setCopied(true);
    MainExecutor* main = viewExecutor();
    if (main == nullptr) {
        return;
    }
    std::weak_ptr<CopyButton*> alive = alive_;
    turnBacks_.push_back(main->postAfter(turnBack, [alive] {
        if (const auto button = alive.lock()) {
            (*button)->setCopied(false);
        }
    }));
    // Only the turn-backs still waiting are worth keeping for the destructor.
    if (turnBacks_.size() > 8) {
        turnBacks_.erase(turnBacks_.begin());
    }
}

void CopyButton::setCopied(bool copied) {
    if (copied_ == copied) {
        return;
    }
    copied_ = copied;
    refresh();
    if (onChange_) {
        onChange_();
    }
}

void CopyButton::refresh() {
    const QString title = QString::fromStdString(loc(copied_ ? "Copied" : "Copy"));
    setText(title);
    setAccessibleName(title);
    const int side = static_cast<int>(std::lround(qFont(Typography::caption()).pixelSize() * 1.2));
    setIcon(Symbol::tintedIcon(copied_ ? "checkmark" : "doc.on.doc", std::max(side, 12),
                               qColor(Palette::secondaryText()), devicePixelRatioF()));
    setFont(qFont(Typography::caption()));
    setTextColor(this, qColor(Palette::secondaryText()));
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, qColor(Palette::secondaryText()));
    setPalette(palette);
}

}  // namespace tovin
