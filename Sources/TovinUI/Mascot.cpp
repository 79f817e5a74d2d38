#include "TovinUI/Mascot.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "TovinUI/Decorative.h"
#include "TovinUI/Style.h"

namespace tovin {

namespace MascotShape {

QPainterPath path(const QRectF& rect) {
    const double s = std::min(rect.height() / designHeight, rect.width() / designWidth);
    const double ox = rect.center().x() - 238 * s;
    const double oy = rect.center().y() - 234 * s;
    const auto at = [&](double x, double y) { return QPointF(ox + s * x, oy + s * y); };

    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(at(66, 300));
    path.lineTo(at(66, 175));
    path.quadTo(at(67, 152), at(92, 158));
    path.lineTo(at(127, 180));
    path.lineTo(at(127, 148));
    path.quadTo(at(128, 125), at(153, 131));
    path.lineTo(at(187, 154));
    path.lineTo(at(187, 123));
    path.quadTo(at(188, 100), at(213, 106));
    path.lineTo(at(247, 128));
    path.lineTo(at(247, 98));
    path.quadTo(at(248, 75), at(273, 81));
    path.lineTo(at(345, 136));
    path.cubicTo(at(385, 165), at(410, 200), at(410, 250));
    path.cubicTo(at(410, 330), at(360, 390), at(290, 390));
    path.lineTo(at(190, 390));
    path.cubicTo(at(115, 390), at(66, 345), at(66, 285));
    path.closeSubpath();
    path.addEllipse(QRectF(at(182, 230), QSizeF(46 * s, 64 * s)));
    path.addEllipse(QRectF(at(285, 230), QSizeF(46 * s, 64 * s)));
    return path;
}

}  // namespace MascotShape

namespace {

void paintMascot(QPainter& painter, const QRectF& rect, const QColor& tint) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(MascotShape::path(rect));
}

double smoothStep(double p) {
    return p * p * (3 - 2 * p);
}

// The step of the walk: up and down 1.6 times a second.
double walkBounce(double w) {
    return std::abs(std::sin(1.6 * std::numbers::pi * w));
}

}  // namespace

QImage renderMascot(double size, const QColor& tint, qreal devicePixelRatio) {
    const int side = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    paintMascot(painter, QRectF(0, 0, size, size), tint);
    return image;
}

QIcon appIcon() {
    QIcon icon;
    const QColor brand = qColor(Palette::brand());
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(renderMascot(side, brand)));
    }
    return icon;
}

MascotTile::MascotTile(double size, AdaptiveColor tint, QWidget* parent)
    : QWidget(parent), size_(size), tint_(tint) {
    hideFromAccessibility(this);
    setFixedSize(sizeHint());
    followStyle(this, [this] { update(); });
}

QSize MascotTile::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

void MascotTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paintMascot(painter, frame, qColor(tint_));
}

WalkingMascot::Pose WalkingMascot::pose(double seconds) {
    double t = std::fmod(seconds, cycleSeconds);
    if (t < 0) {
        t += cycleSeconds;
    }
    constexpr double pi = std::numbers::pi;
    if (t < 4.5) {
        const double b = walkBounce(t);
        return Pose{smoothStep(t / 4.5), true, 0.07 * b, 0.93 + 0.12 * b, 1};
    }
    // The phase boundaries are compared on t itself (q = 0.2 is t = 4.8, q = 0.7 is t = 5.55,
    // r = 0.8 is t = 11.7), so that rounding in q and r cannot move a turn off its moment.
    if (t < 6) {
        const double q = (t - 4.5) / 1.5;
        if (t < 4.8) {
            return Pose{1, true, 0, 1 - 0.12 * std::sin(pi * q / 0.2), 1};
        }
        const double h = std::sin(pi * std::min(1.0, 2 * (q - 0.2)));
        return Pose{1, t < 5.55, 0.45 * h, 1 + 0.08 * h, 1 + 0.12 * h};
    }
    if (t < 10.5) {
        const double w = t - 6;
        const double b = walkBounce(w);
        return Pose{1 - smoothStep(w / 4.5), false, 0.07 * b, 0.93 + 0.12 * b, 1};
    }
    const double r = (t - 10.5) / 1.5;
    return Pose{0, t > 11.7, 0, 1, 1 + 0.05 * std::sin(pi * r)};
}

WalkingMascot::WalkingMascot(double size, double distance, QWidget* parent,
                             std::function<Date()> now)
    : QWidget(parent), size_(size), distance_(distance), now_(std::move(now)) {
    hideFromAccessibility(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followStyle(this, [this] { refresh(); });
}

bool WalkingMascot::isWalking() const {
    return !appearanceInForce().reduceMotion && isVisible() && isActiveWindow();
}

QSize WalkingMascot::sizeHint() const {
    if (appearanceInForce().reduceMotion) {
        const int side = static_cast<int>(std::ceil(size_));
        return QSize(side, side);
    }
    return QSize(static_cast<int>(std::ceil(size_ + distance_)),
                 static_cast<int>(std::ceil(1.6 * size_)));
}

void WalkingMascot::refresh() {
    setFixedSize(sizeHint());
    const bool walking = isWalking();
    if (walking && timer_ == 0) {
        timer_ = startTimer(1000 / framesPerSecond, Qt::PreciseTimer);
    } else if (!walking && timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    update();
}

void WalkingMascot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor brand = qColor(Palette::brand());
    if (appearanceInForce().reduceMotion) {
        paintMascot(painter, QRectF(0, 0, size_, size_), brand);
        return;
    }
    const Pose frame = pose(now_().secondsSinceReference());
    // Anchored at the bottom centre of the mascot's own square; the two factors multiply to
    // scale squared, so a stretch keeps the mascot's area.
    const double bottom = height();
    const double centreX = size_ / 2 + frame.position * distance_;
    painter.translate(centreX, bottom - frame.lift * size_);
    painter.scale((frame.facesRight ? 1 : -1) * frame.scale / frame.stretch,
                  frame.scale * frame.stretch);
    paintMascot(painter, QRectF(-size_ / 2, -size_, size_, size_), brand);
}

void WalkingMascot::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        update();
    }
}

void WalkingMascot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

void WalkingMascot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void WalkingMascot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh();
}

}  // namespace tovin
