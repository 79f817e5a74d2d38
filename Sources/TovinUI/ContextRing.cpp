#include "TovinUI/ContextRing.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Text/NumberLocale.h"
#include "TovinUI/ContextBreakdown.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr double kRingArcMinimum = 0.02;

// The breakdown's window. It closes on any click outside it; a click on the ring that opened it
// only closes it (and is not handed on to the ring, which would open it again).
class BreakdownPopup final : public QFrame {
  public:
    BreakdownPopup(QWidget* ring, std::function<void()> closed)
        : QFrame(ring, Qt::Popup), ring_(ring), closed_(std::move(closed)) {
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(true);
        followStyle(this, [this] {
            QPalette colours = palette();
            colours.setColor(QPalette::Window, qColor(Palette::windowBackground()));
            colours.setColor(QPalette::WindowText, qColor(Palette::primaryText()));
            setPalette(colours);
            update();
        });
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint onRing = ring_->mapFromGlobal(event->globalPosition().toPoint());
        setAttribute(Qt::WA_NoMouseReplay, ring_->rect().contains(onRing));
        QFrame::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setPen(QPen(qColor(Palette::separator()), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        closed_();
    }

  private:
    QWidget* ring_;
    std::function<void()> closed_;
};

}  // namespace

double ContextRing::fraction(const ContextUsage& usage) {
    return usage.fraction().value_or(0.0);
}

AdaptiveColor ContextRing::color(double fraction) {
    if (fraction > 0.95) {
        return Palette::failed();
    }
    if (fraction > 0.8) {
        return Palette::needsYou();
    }
    return Palette::secondaryText();
}

double ContextRing::arc(double fraction) {
    return std::max(fraction, kRingArcMinimum);
}

std::string ContextRing::percent(double fraction) {
    return text::formatPercent(fraction);
}

std::string ContextRing::ringText(const ContextUsage& usage) {
    return formatText(loc("Conversation length: %@ full"), {percent(fraction(usage))});
}

ContextRing::ContextRing(const ContextUsage& usage, QWidget* parent,
                         std::shared_ptr<UserDefaults> defaults)
    : QAbstractButton(parent),
      usage_(usage),
      defaults_(defaults ? std::move(defaults) : UserDefaults::standard()) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!open_); });
    followStyle(this, [this] { refresh(); });
}

ContextRing::~ContextRing() = default;

void ContextRing::setUsage(const ContextUsage& usage) {
    if (usage == usage_) {
        return;
    }
    usage_ = usage;
    if (ContextBreakdown* shown = breakdown()) {
        shown->setUsage(usage_);
    }
    refresh();
}

void ContextRing::refresh() {
    const QString text = QString::fromStdString(ringText(usage_));
    setToolTip(text);
    setAccessibleName(text);
    update();
}

ContextBreakdown* ContextRing::breakdown() const {
    return popup_ ? popup_->findChild<ContextBreakdown*>() : nullptr;
}

void ContextRing::setOpen(bool open) {
    if (open == open_) {
        return;
    }
    open_ = open;
    if (!open_) {
        if (popup_) {
            popup_->hide();
            popup_->deleteLater();
            popup_ = nullptr;
        }
        return;
    }
    auto* popup = new BreakdownPopup(this, [this] {
        if (open_) {
            setOpen(false);
        }
    });
    auto* box = new QVBoxLayout(popup);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new ContextBreakdown(usage_, popup));
    popup->adjustSize();
    // Under the ring, centred on it, kept on the ring's screen.
    QPoint at = mapToGlobal(QPoint(width() / 2, height())) - QPoint(popup->width() / 2, -4);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
    }
    popup->move(at);
    popup_ = popup;
    popup->show();
}

QSize ContextRing::sizeHint() const {
    const int side = static_cast<int>(frameSide);
    return QSize(side, side);
}

bool ContextRing::hitButton(const QPoint& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF off = QPointF(pos) - centre;
    const double radius = frameSide / 2;
    return off.x() * off.x() + off.y() * off.y() <= radius * radius;
}

void ContextRing::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    if (!defaults_->boolean(openKey)) {
        return;
    }
    // A popup opened before its window is active closes again when the window becomes active, so
    // the breakdown waits for that.
    if (window()->isActiveWindow()) {
        setOpen(true);
    } else {
        waitingWindow_ = window();
        waitingWindow_->installEventFilter(this);
    }
}

bool ContextRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == waitingWindow_ && event->type() == QEvent::WindowActivate) {
        waitingWindow_->removeEventFilter(this);
        waitingWindow_ = nullptr;
        // After the activation has been handled everywhere.
        QTimer::singleShot(0, this, [this] { setOpen(true); });
    }
    return QAbstractButton::eventFilter(watched, event);
}

void ContextRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the circle of the 16-point frame.
    const QPointF centre = QRectF(rect()).center();
    const double radius = ringSide / 2;
    const QRectF circle(centre.x() - radius, centre.y() - radius, ringSide, ringSide);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qColor(Palette::quietFill()), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    const double f = fraction(usage_);
    painter.setPen(QPen(qColor(color(f)), lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in sixteenths of a degree, counter-clockwise from three o'clock.
    const int span = -static_cast<int>(std::lround(arc(f) * 360 * 16));
    painter.drawArc(circle, 90 * 16, span);
    if (hasFocus()) {
        painter.setPen(QPen(qColor(Palette::accent()), 1));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace tovin
