#include "TovinUI/Conversation/Shimmer.h"

#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "TovinUI/Style.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

constexpr std::chrono::milliseconds kShimmerFrame{33};
constexpr double kBandShare = 0.35;
constexpr double kBandMinimum = 40;

// The one tick that redraws every running shimmer; it runs only while one does.
struct ShimmerTick {
    std::set<Shimmer*> running;
    // The executor the next frame waits on; a frame posted to an executor since replaced (tests
    // replace theirs) never comes, so a new one is posted.
    MainExecutor* scheduledOn = nullptr;

    static ShimmerTick& shared() {
        static ShimmerTick tick;
        return tick;
    }

    void add(Shimmer* shimmer) {
        running.insert(shimmer);
        schedule();
    }

    void remove(Shimmer* shimmer) { running.erase(shimmer); }

    void schedule() {
        MainExecutor* executor = viewExecutor();
        if (scheduledOn == executor || running.empty() || executor == nullptr) {
            return;
        }
        scheduledOn = executor;
        executor->postAfter(kShimmerFrame, [executor] {
            if (shared().scheduledOn == executor) {
                shared().frame();
            }
        });
    }

    void frame() {
        scheduledOn = nullptr;
        for (Shimmer* shimmer : running) {
            if (auto* view = qobject_cast<QWidget*>(shimmer->parent())) {
                view->update();
            }
        }
        schedule();
    }
};

}  // namespace

double Shimmer::bandWidth(double width) {
    return std::max(kBandShare * width, kBandMinimum);
}

double Shimmer::bandOffset(double phase, double width) {
    const double band = bandWidth(width);
    return phase * (band + width) - band;
}

double Shimmer::phaseAt(Clock::Duration elapsed) {
    const double seconds = std::max(0.0, std::chrono::duration<double>(elapsed).count());
    return std::fmod(seconds, sweepSeconds) / sweepSeconds;
}

void Shimmer::paint(QPainter& painter, const QRect& area, qreal devicePixelRatio, double phase,
                    const QColor& light, const std::function<void(QPainter&)>& content) {
    if (area.isEmpty()) {
        return;
    }
    QImage layer(qRound(area.width() * devicePixelRatio), qRound(area.height() * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatio);
    layer.fill(Qt::transparent);
    {
        QPainter onLayer(&layer);
        onLayer.setRenderHints(painter.renderHints());
        onLayer.setFont(painter.font());
        onLayer.setPen(painter.pen());
        content(onLayer);
    }
    // The band, cut to the pixels the content drew with their own coverage, then laid over the
    // content. (Source-atop alone would give the band the glyphs' alpha, so over text drawn in a
    // translucent colour it would not show.)
    QImage lit(layer.size(), QImage::Format_ARGB32_Premultiplied);
    lit.setDevicePixelRatio(devicePixelRatio);
    lit.fill(Qt::transparent);
    {
        QPainter onBand(&lit);
        const double width = area.width();
        const double band = bandWidth(width);
        const double left = bandOffset(phase, width);
        QColor clear = light;
        clear.setAlphaF(0);
        QLinearGradient gradient(left, 0, left + band, 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(0.5, light);
        gradient.setColorAt(1, clear);
        onBand.fillRect(QRectF(left, 0, band, area.height()), gradient);
        onBand.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        onBand.drawImage(QPointF(0, 0), layer);
    }
    {
        QPainter onLayer(&layer);
        onLayer.drawImage(QPointF(0, 0), lit);
    }
    painter.drawImage(area.topLeft(), layer);
}

Shimmer::Shimmer(QWidget* view, bool active) : QObject(view), view_(view), active_(active) {
    view_->installEventFilter(this);
    reduceMotion_ = appearanceInForce().reduceMotion;
    followStyle(view_, [this] {
        const bool reduce = appearanceInForce().reduceMotion;
        if (reduce != reduceMotion_) {
            reduceMotion_ = reduce;
            restart();
        }
    });
    restart();
}

Shimmer::~Shimmer() {
    ShimmerTick::shared().remove(this);
}

void Shimmer::setActive(bool active) {
    if (active != active_) {
        active_ = active;
        restart();
    }
}

bool Shimmer::running() const {
    return active_ && !reduceMotion_ && view_->isVisible();
}

double Shimmer::currentPhase() const {
    return running() ? phaseAt(viewClock().now() - started_) : 0;
}

void Shimmer::draw(QPainter& painter, const QRect& area,
                   const std::function<void(QPainter&)>& content) const {
    painter.save();
    painter.translate(area.topLeft());
    if (running()) {
        Shimmer::paint(painter, QRect(QPoint(0, 0), area.size()), view_->devicePixelRatioF(),
                       currentPhase(), qColor(Palette::primaryText()), content);
    } else {
        content(painter);
    }
    painter.restore();
}

bool Shimmer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (moving_) {
            // Only the tick follows the move; the phase stays.
            moving_ = event->type() == QEvent::Hide;
            if (running()) {
                ShimmerTick::shared().add(this);
            }
        } else {
            restart();
        }
    }
    return QObject::eventFilter(watched, event);
}

void Shimmer::restart() {
    started_ = viewClock().now();
    if (active_ && !reduceMotion_ && view_->isVisible()) {
        ShimmerTick::shared().add(this);
    } else {
        ShimmerTick::shared().remove(this);
    }
    view_->update();
}

}  // namespace tovin
