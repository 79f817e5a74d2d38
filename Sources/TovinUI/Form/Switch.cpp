#include "TovinUI/Form/Switch.h"

#include <QPainter>
#include <QPainterPath>

#include "TovinUI/Style.h"

namespace tovin {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!setting_ && onToggle_) {
            onToggle_(on);
        }
    });
    followStyle(this, [this] { update(); });
}

void Switch::setOn(bool on) {
    setting_ = true;
    setChecked(on);
    setting_ = false;
}

QSize Switch::sizeHint() const {
    return {38, 22};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 38, 22).translated(0, (height() - 22) / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(track, 11, 11);
    QColor fill = isChecked() ? qColor(Palette::accent()) : qColor(Palette::quietFill());
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.45f);
    }
    painter.fillPath(shape, fill);
    if (!isChecked() || appearanceInForce().increasedContrast) {
        painter.setPen(QPen(qColor(Palette::separator()), 1));
        painter.drawPath(shape);
    }
    const double knob = 18;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(qColor(Palette::accent()), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 12, 12);
    }
}

}  // namespace tovin
