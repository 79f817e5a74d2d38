#include "TovinUI/ComputerParts/PermissionChip.h"

#include <QPainter>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

std::string PermissionChip::tip(const std::string& title, bool isOn) {
    return formatText(loc(isOn ? "%@: on" : "%@: off"), {loc(title)});
}

PermissionChip::PermissionChip(std::string title, std::string symbol, bool isOn,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      symbol_(std::move(symbol)),
      isOn_(isOn),
      action_(std::move(action)) {
    installAccessibleElements();
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QString::fromStdString(loc(title_)));
    setAccessibleDescription(QString::fromStdString(loc("Opens the setting that changes it")));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
    followStyle(this, [this] { update(); });
    setOn(isOn);
}

void PermissionChip::setOn(bool on) {
    isOn_ = on;
    setToolTip(QString::fromStdString(tip(title_, isOn_)));
    update();
}

QString PermissionChip::accessibleValue() const {
    return QString::fromStdString(loc(isOn_ ? "On" : "Off"));
}

void PermissionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor ink = qColor(Palette::secondaryText());
    const int symbolSide = QFontMetrics(qFont(Typography::caption())).height();
    const QPointF centre = QRectF(rect()).center();
    painter.save();
    painter.setOpacity(isOn_ ? 1.0 : 0.4);
    painter.drawPixmap(QPointF(centre.x() - symbolSide / 2.0, centre.y() - symbolSide / 2.0),
                       Symbol::pixmap(symbol_, symbolSide, ink, devicePixelRatioF()));
    painter.restore();
    if (!isOn_) {
        // A capsule 1.5 × 15, turned 45° counter-clockwise about the centre.
        painter.translate(centre);
        painter.rotate(-45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(-0.75, -7.5, 1.5, 15), 0.75, 0.75);
    }
    if (hasFocus()) {
        painter.resetTransform();
        painter.setPen(QPen(qColor(Palette::accent()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

}  // namespace tovin
