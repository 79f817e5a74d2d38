#include "TovinUI/Input/MicIndicator.h"

#include <QBasicTimer>
#include <QPainter>
#include <QTimerEvent>

#include <set>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString micText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The one tick that repaints every pulsing indicator, about 30 times a second while any is
// shown and pulsing, and not at all otherwise.
class MicPulseTick final : public QObject {
  public:
    static MicPulseTick& shared() {
        static MicPulseTick* tick = new MicPulseTick;  // lives as long as the main thread's views
        return *tick;
    }

    void follow(MicIndicator* indicator, bool pulsing) {
        if (pulsing) {
            indicators_.insert(indicator);
        } else {
            indicators_.erase(indicator);
        }
        if (indicators_.empty()) {
            timer_.stop();
        } else if (!timer_.isActive()) {
            timer_.start(33, this);
        }
    }

  protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_.timerId()) {
            return;
        }
        for (MicIndicator* indicator : indicators_) {
            indicator->update();
        }
    }

  private:
    std::set<MicIndicator*> indicators_;
    QBasicTimer timer_;
};

}  // namespace

MicIndicator::MicIndicator(MicState state, QWidget* parent, std::function<Date()> now)
    : QWidget(parent), state_(state), now_(std::move(now)) {
    followStyle(this, [this] { refresh(); });
}

MicIndicator::~MicIndicator() {
    MicPulseTick::shared().follow(this, false);
}

void MicIndicator::setState(MicState state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    refresh();
}

bool MicIndicator::isPulsing() const {
    return micPulses(state_, appearanceInForce().reduceMotion);
}

double MicIndicator::opacity() const {
    return isPulsing() ? micPulseOpacity(now_().secondsSinceReference()) : 1.0;
}

QSize MicIndicator::sizeHint() const {
    const int side = QFontMetrics(qFont(Typography::headline())).height();
    return QSize(side, side);
}

void MicIndicator::refresh() {
    const MicLook look = micLook(state_);
    setAccessibleName(micText(look.text));
    setToolTip(accessibleName());
    MicPulseTick::shared().follow(this, isPulsing() && isVisible());
    updateGeometry();
    update();
}

void MicIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const MicLook look = micLook(state_);
    const int side = std::min({width(), height(), sizeHint().width()});
    painter.setOpacity(opacity());
    painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                       Symbol::pixmap(look.symbol, side, qColor(look.color), devicePixelRatioF()));
}

void MicIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void MicIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh();
}

MicButton::MicButton(MicState state, std::function<void()> action, QWidget* parent,
                     std::function<Date()> now)
    : QAbstractButton(parent),
      action_(std::move(action)),
      indicator_(new MicIndicator(state, this, std::move(now))) {
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (action_) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (action_) {
                action_();
            }
        });
    } else {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    refresh();
}

void MicButton::setState(MicState state) {
    indicator_->setState(state);
    refresh();
}

void MicButton::refresh() {
    if (action_) {
        setEnabled(micButtonEnabled(state()));
        setAccessibleName(QString::fromStdString(loc(micButtonLabel(state()))));
        setToolTip(QString::fromStdString(loc(micButtonHelp(state()))));
    } else {
        setAccessibleName(indicator_->accessibleName());
        setToolTip(indicator_->toolTip());
    }
    updateGeometry();
}

QSize MicButton::sizeHint() const {
    return action_ ? QSize(side, side) : indicator_->sizeHint();
}

void MicButton::paintEvent(QPaintEvent*) {
    // The indicator draws the symbol; a focused button shows a ring for the keyboard.
    if (hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qColor(Palette::accent()), 2));
        painter.setBrush(Qt::NoBrush);
        const double diameter = std::min(width(), height()) - 2;
        painter.drawEllipse(
            QRectF((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter, diameter));
    }
}

void MicButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    indicator_->setGeometry(rect());
}

bool MicButton::hitButton(const QPoint& position) const {
    const QPointF centre = QRectF(rect()).center();
    const double radius = std::min(width(), height()) / 2.0;
    const QPointF offset = QPointF(position) + QPointF(0.5, 0.5) - centre;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

}  // namespace tovin
