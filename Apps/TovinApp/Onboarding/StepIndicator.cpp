#include "TovinApp/Onboarding/StepIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

constexpr int kStepMarkWidth = 24;
constexpr int kStepMarkHeight = 4;
constexpr int kStepMarkGap = 8;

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
    return {total_ * kStepMarkWidth + std::max(0, total_ - 1) * kStepMarkGap, kStepMarkHeight};
}

void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double top = (height() - kStepMarkHeight) / 2.0;
    for (int index = 0; index < total_; ++index) {
        const QRectF mark(index * (kStepMarkWidth + kStepMarkGap), top, kStepMarkWidth,
                          kStepMarkHeight);
        painter.setBrush(qColor(isLit(index) ? Palette::accent() : Palette::quietFill()));
        painter.drawRoundedRect(mark, kStepMarkHeight / 2.0, kStepMarkHeight / 2.0);
    }
}

}  // namespace tovin
