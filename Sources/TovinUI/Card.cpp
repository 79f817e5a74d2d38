#include "TovinUI/Card.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinUI/Style.h"

namespace tovin {

QPainterPath cardShape(const QRectF& frame, double radius) {
    QPainterPath shape;
    const double corner = std::clamp(radius, 0.0, std::min(frame.width(), frame.height()) / 2);
    if (corner <= 0) {
        shape.addRect(frame);
    } else {
        shape.addRoundedRect(frame, corner, corner);
    }
    return shape;
}

void paintCardSurface(QPainter& painter, const QRectF& frame, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Palette::bubble()));
    painter.drawPath(cardShape(frame, radius));
    painter.restore();
}

void paintContrastBorder(QPainter& painter, const QRectF& frame, double radius,
                         bool increasedContrast) {
    if (!increasedContrast) {
        return;
    }
    constexpr double lineWidth = 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(qColor(Palette::primaryText()), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the line so the whole line lies inside the frame, with the radius reduced as
    // much, so that the line follows the fill's edge at the corners.
    const double inset = lineWidth / 2;
    painter.drawPath(
        cardShape(frame.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset)));
    painter.restore();
}

ContrastBorder::ContrastBorder(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    followStyle(this, [this] { update(); });
}

void ContrastBorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintContrastBorder(painter, QRectF(rect()), radius_, appearanceInForce().increasedContrast);
}

Card::Card(QWidget* content, double radius, QWidget* parent)
    : QWidget(parent), content_(content), radius_(radius) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_ != nullptr) {
        layout->addWidget(content_);
    }
    border_ = new ContrastBorder(radius, this);
    border_->raise();
    followStyle(this, [this] { update(); });
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, QRectF(rect()), radius_);
}

void Card::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    border_->setGeometry(rect());
    border_->raise();
}

Card* card(QWidget* content, double radius) {
    return new Card(content, radius);
}

}  // namespace tovin
