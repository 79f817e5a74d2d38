#include "TovinUI/ChatHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/TextLine.h"

namespace tovin {

const TaskSpeaker& TaskSpeaker::tovin() {
    static const TaskSpeaker speaker{"Tovin", "Tovin", Palette::brand()};
    return speaker;
}

// The mascot with the state dot over its bottom-trailing corner, a gap of the window's colour
// around the dot.
class ChatHeader::Badge final : public QWidget {
  public:
    explicit Badge(ChatHeader& header) : QWidget(&header), header_(header) {
        const int side = static_cast<int>(mascotSize);
        setFixedSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(header_.speaker_.tint));
        painter.drawPath(MascotShape::path(QRectF(0, 0, mascotSize, mascotSize)));
        constexpr double gap = 2;
        const QRectF ring(mascotSize - dotSize - 2 * gap, mascotSize - dotSize - 2 * gap,
                          dotSize + 2 * gap, dotSize + 2 * gap);
        painter.setBrush(qColor(Palette::windowBackground()));
        painter.drawEllipse(ring);
        if (header_.isPulsing()) {
            const double seconds = header_.now_().secondsSinceReference();
            const double phase = std::fmod(seconds, secondsPerPulse) / secondsPerPulse;
            // Full colour at the start of each pulse, fading to a third and back.
            painter.setOpacity(1.0 - 0.65 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase)));
        }
        painter.setBrush(qColor(tint(header_.state_)));
        painter.drawEllipse(ring.adjusted(gap, gap, -gap, -gap));
    }

  private:
    ChatHeader& header_;
};

std::string ChatHeader::statusText(std::string_view status, TaskState state) {
    const std::string plain = text::trimWhitespaceAndNewlines(plainStatus(status));
    if (!hasEnded(state) && !plain.empty()) {
        return loc(plain);
    }
    return loc(label(state));
}

std::string ChatHeader::accessibilityValue(std::string_view status, TaskState state,
                                           const TaskSpeaker& speaker) {
    return loc(speaker.name) + ", " + loc(label(state)) + ". " + statusText(status, state);
}

ChatHeader::ChatHeader(std::string title, std::string status, TaskState state, TaskSpeaker speaker,
                       QWidget* parent, std::function<Date()> now)
    : QWidget(parent),
      title_(std::move(title)),
      status_(std::move(status)),
      state_(state),
      speaker_(std::move(speaker)),
      now_(std::move(now)) {
    installAccessibleElements();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(Spacing::s), 0, static_cast<int>(Spacing::s), 0);
    row->setSpacing(static_cast<int>(Spacing::s));
    badge_ = new Badge(*this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    titleView_ = new TextLine({}, TextLine::Elide::end, this);
    statusView_ = new TextLine({}, TextLine::Elide::end, this);
    lines->addWidget(titleView_);
    lines->addWidget(statusView_);
    row->addLayout(lines, 1);
    followStyle(this, [this] {
        titleView_->setFont(qFont(Typography::headline()));
        statusView_->setFont(qFont(Typography::caption()));
        setTextColor(titleView_, qColor(Palette::primaryText()));
        setTextColor(statusView_, qColor(Palette::secondaryText()));
        refresh();
    });
}

void ChatHeader::set(std::string title, std::string status, TaskState state, TaskSpeaker speaker) {
    title_ = std::move(title);
    status_ = std::move(status);
    state_ = state;
    speaker_ = std::move(speaker);
    refresh();
}

QString ChatHeader::titleLine() const {
    return titleView_->text();
}

QString ChatHeader::statusLine() const {
    return statusView_->text();
}

bool ChatHeader::isPulsing() const {
    return state_ == TaskState::running && !appearanceInForce().reduceMotion;
}

QString ChatHeader::accessibleValue() const {
    return QString::fromStdString(accessibilityValue(status_, state_, speaker_));
}

void ChatHeader::refresh() {
    titleView_->setText(QString::fromStdString(title_));
    statusView_->setText(
        QString::fromStdString(loc(speaker_.role) + " \u00B7 " + statusText(status_, state_)));
    setAccessibleName(QString::fromStdString(title_));
    // About 30 frames a second is enough for a smooth pulse.
    const bool wantTimer = isPulsing() && isVisible();
    if (wantTimer && timer_ == 0) {
        timer_ = startTimer(33);
    } else if (!wantTimer && timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    badge_->update();
}

void ChatHeader::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        badge_->update();
    }
}

void ChatHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void ChatHeader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh();
}

}  // namespace tovin
