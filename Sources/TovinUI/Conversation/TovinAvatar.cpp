#include "TovinUI/Conversation/TovinAvatar.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPointer>

#include <chrono>
#include <cmath>

#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

constexpr std::chrono::milliseconds kAvatarFrame{33};
constexpr double kDimmed = 0.6;

}  // namespace

TovinAvatar::TovinAvatar(double size, bool working, QWidget* parent)
    : QWidget(parent), size_(size), working_(working) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followStyle(this, [this] {
        restart();
        update();
    });
}

double TovinAvatar::opacity(Clock::Duration elapsed, bool working, bool reduceMotion) {
    if (!working || reduceMotion) {
        return 1;
    }
    const double seconds = std::max(0.0, std::chrono::duration<double>(elapsed).count());
    const double phase = std::fmod(seconds, 2 * changeSeconds);
    const QEasingCurve curve(QEasingCurve::InOutSine);
    if (phase < changeSeconds) {
        return 1 - (1 - kDimmed) * curve.valueForProgress(phase / changeSeconds);
    }
    return kDimmed +
           (1 - kDimmed) * curve.valueForProgress((phase - changeSeconds) / changeSeconds);
}

void TovinAvatar::setWorking(bool working) {
    if (working_ != working) {
        working_ = working;
        restart();
    }
}

QSize TovinAvatar::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

bool TovinAvatar::pulses() const {
    return working_ && !appearanceInForce().reduceMotion && isVisible() &&
           viewExecutor() != nullptr;
}

void TovinAvatar::restart() {
    ++generation_;
    opacity_ = 1;
    update();
    if (!pulses()) {
        return;
    }
    started_ = viewClock().now();
    frame(generation_);
}

void TovinAvatar::frame(unsigned generation) {
    if (generation != generation_ || !pulses()) {
        return;
    }
    opacity_ = opacity(viewClock().now() - started_, working_, appearanceInForce().reduceMotion);
    update();
    QPointer<TovinAvatar> self(this);
    viewExecutor()->postAfter(kAvatarFrame, [self, generation] {
        if (self) {
            self->frame(generation);
        }
    });
}

void TovinAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restart();
}

void TovinAvatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++generation_;
}

void TovinAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    const QImage mascot = renderMascot(size_, qColor(Palette::brand()), devicePixelRatioF());
    painter.drawImage(QRectF(0, 0, size_, size_), mascot);
}

}  // namespace tovin
