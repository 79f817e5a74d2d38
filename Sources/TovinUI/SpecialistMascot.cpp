#include "TovinUI/SpecialistMascot.h"

#include <QPainter>

#include <cmath>

#include "TovinUI/Decorative.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr double dotRingWidth = 1.5;

}  // namespace

SpecialistMascot::SpecialistMascot(Specialist::Tint tint, double size,
                                   std::optional<AdaptiveColor> dot, QWidget* parent)
    : QWidget(parent), tint_(tint), size_(size), dot_(dot) {
    hideFromAccessibility(this);
    setFixedSize(sizeHint());
    followStyle(this, [this] { update(); });
}

QRectF SpecialistMascot::dotRect(double size) {
    const double diameter = 0.3 * size;
    return QRectF(size - diameter + 0.06 * size, size - diameter + 0.04 * size, diameter, diameter);
}

QSize SpecialistMascot::sizeHint() const {
    if (!dot_) {
        const int side = static_cast<int>(std::ceil(size_));
        return QSize(side, side);
    }
    const QRectF dot = dotRect(size_).adjusted(-dotRingWidth / 2, -dotRingWidth / 2,
                                               dotRingWidth / 2, dotRingWidth / 2);
    return QSize(static_cast<int>(std::ceil(std::max(size_, dot.right()))),
                 static_cast<int>(std::ceil(std::max(size_, dot.bottom()))));
}

void SpecialistMascot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(color(tint_)));
    painter.drawPath(MascotShape::path(QRectF(0, 0, size_, size_)));
    if (!dot_) {
        return;
    }
    const QRectF dot = dotRect(size_);
    painter.setBrush(qColor(*dot_));
    painter.drawEllipse(dot);
    QPen ring(qColor(Palette::windowBackground()), dotRingWidth);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(dot);
}

}  // namespace tovin
