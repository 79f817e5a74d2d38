#include "TovinApp/Onboarding/StepLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/FittingScroll.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {

StepLayout::StepLayout(const std::string& symbol, const std::string& title,
                       const std::string& message, std::function<void()> back, QWidget* content,
                       QWidget* action, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    // Everything above the bottom row scrolls where the window is too short for it (a small
    // screen, a large text size); the bottom row, with the page's action, stays in view.
    auto* scrolled = new QWidget;
    scrolled->setObjectName("stepContent");
    auto* column = new QVBoxLayout(scrolled);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    QWidget* icon = nullptr;
    if (symbol == "tovin.mascot") {
        icon = new MascotTile(48, Palette::brand());
    } else {
        auto* drawn = new QLabel;
        // The symbol's size follows the person's text size.
        const int size = static_cast<int>(Typography::symbolLarge().size * 1.5 + 0.5);
        drawn->setPixmap(
            Symbol::pixmap(symbol, size, qColor(Palette::accent()), devicePixelRatioF()));
        drawn->setAccessibleName(QString());
        icon = drawn;
    }
    icon->setObjectName("stepIcon");
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = new QLabel(QString::fromStdString(loc(title)));
    title_->setObjectName("stepTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(qFont(Typography::title()));
    title_->setAlignment(Qt::AlignHCenter);
    message_ = new QLabel;
    message_->setObjectName("stepMessage");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setFont(qFont(Typography::body()));
    setTextColor(message_, qColor(Palette::secondaryText()));
    setMessage(message);
    texts->addWidget(title_);
    texts->addWidget(message_);
    column->addLayout(texts);

    column->addWidget(content, 0);
    column->addStretch(1);
    auto* scroll = new FittingScroll(scrolled, 120);
    scroll->setObjectName("stepScroll");
    outer->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    if (back) {
        back_ = new QPushButton(QString::fromStdString(loc("Back")));
        back_->setObjectName("back");
        back_->setIcon(Symbol::icon("chevron.left"));
        back_->setShortcut(QKeySequence(QStringLiteral("Ctrl+[")));
        back_->setToolTip(QString::fromStdString(loc("The step before (Ctrl+[)")));
        connect(back_, &QPushButton::clicked, this, [back = std::move(back)] { back(); });
        bottom->addWidget(back_);
    }
    bottom->addStretch(1);
    bottom->addWidget(action);
    outer->addLayout(bottom);
}

void StepLayout::setMessage(const std::string& message) {
    message_->setText(QString::fromStdString(loc(message)));
}

}  // namespace tovin
