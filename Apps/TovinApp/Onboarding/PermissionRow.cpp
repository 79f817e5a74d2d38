#include "TovinApp/Onboarding/PermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {

PermissionRow::PermissionRow(const std::string& symbol, const std::string& title,
                             const std::string& reason, bool granted, std::function<void()> request,
                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* icon = new QLabel;
    icon->setFixedWidth(24);
    icon->setPixmap(Symbol::pixmap(symbol, 24, qColor(Palette::accent()), devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QLabel(QString::fromStdString(loc(title)));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(qFont(Typography::headline()));
    reason_ = new QLabel(QString::fromStdString(loc(reason)));
    reason_->setTextFormat(Qt::PlainText);
    reason_->setWordWrap(true);
    reason_->setFont(qFont(Typography::caption()));
    setTextColor(reason_, qColor(Palette::secondaryText()));
    texts->addWidget(heading);
    texts->addWidget(reason_);
    row->addLayout(texts, 1);
    mark_ = new QLabel;
    mark_->setObjectName("allowed");
    mark_->setPixmap(
        Symbol::pixmap("checkmark.circle.fill", 20, qColor(Palette::done()), devicePixelRatioF()));
    mark_->setToolTip(QString::fromStdString(loc("Allowed")));
    allow_ = new QPushButton(QString::fromStdString(loc("Allow…")));
    allow_->setObjectName("allow");
    row->addWidget(mark_);
    row->addWidget(allow_);
    asks_ = static_cast<bool>(request);
    connect(allow_, &QPushButton::clicked, this, [request = std::move(request)] {
        if (request) {
            request();
        }
    });
    setAccessibleName(QString::fromStdString(loc(title)));
    granted_ = !granted;
    setGranted(granted);
}

void PermissionRow::setGranted(bool granted) {
    if (granted == granted_) {
        return;
    }
    granted_ = granted;
    mark_->setVisible(granted);
    allow_->setVisible(!granted && asks_);
    setAccessibleDescription(QString::fromStdString(loc(granted ? "Allowed" : "Not allowed")));
}

void PermissionRow::setReason(const std::string& reason) {
    reason_->setText(QString::fromStdString(loc(reason)));
}

void PermissionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Palette::bubble()));
    painter.drawPath(cardShape(QRectF(rect()), 16));
}

}  // namespace tovin
