#include "TovinUI/Conversation/FadeIn.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariant>
#include <QWidget>

#include <chrono>

#include "TovinUI/Style.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

constexpr const char* kFadesInProperty = "tovin.fadesIn";
constexpr std::chrono::milliseconds kFrame{16};

double easedOut(double progress) {
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
}

}  // namespace

FadeIn* FadeIn::fadeIn(QWidget* view) {
    return new FadeIn(view);
}

FadeIn::FadeIn(QWidget* view) : QObject(view), view_(view) {
    view_->installEventFilter(this);
}

void FadeIn::setFadesIn(QWidget* widget, bool fades) {
    widget->setProperty(kFadesInProperty, fades);
}

bool FadeIn::fadesIn(const QWidget* widget) {
    for (const QWidget* each = widget; each != nullptr; each = each->parentWidget()) {
        const QVariant value = each->property(kFadesInProperty);
        if (value.isValid()) {
            return value.toBool();
        }
    }
    return true;
}

double FadeIn::opacity(Clock::Duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double length = Motion::standard().seconds;
    if (seconds <= 0) {
        return 0;
    }
    if (seconds >= length) {
        return 1;
    }
    return easedOut(seconds / length);
}

double FadeIn::currentOpacity() const {
    if (effect_) {
        return effect_->opacity();
    }
    return shown_ ? 1 : (appearanceInForce().reduceMotion || !fadesIn(view_) ? 1 : 0);
}

bool FadeIn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show && !shown_) {
        start();
    }
    return QObject::eventFilter(watched, event);
}

void FadeIn::start() {
    shown_ = true;
    MainExecutor* main = viewExecutor();
    if (appearanceInForce().reduceMotion || !fadesIn(view_) || main == nullptr) {
        return;
    }
    effect_ = new QGraphicsOpacityEffect(view_);
    effect_->setOpacity(0);
    view_->setGraphicsEffect(effect_);
    started_ = viewClock().now();
    QPointer<FadeIn> self(this);
    main->postAfter(kFrame, [self] {
        if (self) {
            self->frame();
        }
    });
}

void FadeIn::frame() {
    if (!effect_) {
        return;
    }
    const double value = opacity(viewClock().now() - started_);
    if (value >= 1) {
        // Drawing through an effect costs a picture per repaint: gone once the fade is over.
        view_->setGraphicsEffect(nullptr);
        return;
    }
    effect_->setOpacity(value);
    MainExecutor* main = viewExecutor();
    if (main == nullptr) {
        view_->setGraphicsEffect(nullptr);
        return;
    }
    QPointer<FadeIn> self(this);
    main->postAfter(kFrame, [self] {
        if (self) {
            self->frame();
        }
    });
}

}  // namespace tovin
