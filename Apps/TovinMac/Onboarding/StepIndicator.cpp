#include "TovinMac/Onboarding/StepIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

constexpr int kMarkWidth = 24;
constexpr int kMarkHeight = 4;
constexpr int kMarkGap = 8;

}  // namespace

StepIndicator::StepIndicator(int current, int total, QWidget* parent)
    : QWidget(parent), current_(current), total_(total) {
    setObjectName("stepIndicator");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCurrent(current);
}

void StepIndicator::setCurrent(int current) {
    current_ = current;
    setAccessibleName(QString::fromStdString(
        formatText(loc("Step %lld of %lld"),
                   {static_cast<long long>(current_ + 1), static_cast<long long>(total_)})));
    update();
}

QSize StepIndicator::sizeHint() const {
    return {total_ * kMarkWidth + std::max(0, total_ - 1) * kMarkGap, kMarkHeight};
}

void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double top = (height() - kMarkHeight) / 2.0;
    for (int index = 0; index < total_; ++index) {
        const QRectF mark(index * (kMarkWidth + kMarkGap), top, kMarkWidth, kMarkHeight);
        painter.setBrush(qColor(isLit(index) ? Palette::accent() : Palette::quietFill()));
        painter.drawRoundedRect(mark, kMarkHeight / 2.0, kMarkHeight / 2.0);
    }
}

}  // namespace tovin
