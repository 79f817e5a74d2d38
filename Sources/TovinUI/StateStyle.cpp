#include "TovinUI/StateStyle.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

std::string_view label(TaskState state) {
    switch (state) {
        case TaskState::needsYou:
            return "Needs you";
        case TaskState::running:
            return "Running";
        case TaskState::waiting:
            return "Waiting";
        case TaskState::done:
            return "Done";
        case TaskState::failed:
            return "Didn\u2019t finish";
        case TaskState::stopped:
            return "Stopped";
    }
    return "Stopped";
}

AdaptiveColor tint(TaskState state) {
    switch (state) {
        case TaskState::needsYou:
            return Palette::needsYou();
        case TaskState::running:
            return Palette::running();
        case TaskState::done:
            return Palette::done();
        case TaskState::failed:
            return Palette::failed();
        case TaskState::waiting:
        case TaskState::stopped:
            return Palette::idle();
    }
    return Palette::idle();
}

std::string_view symbol(TaskState state) {
    switch (state) {
        case TaskState::needsYou:
            return "hand.raised.fill";
        case TaskState::running:
            return "circle.dotted.circle";
        case TaskState::waiting:
            return "clock";
        case TaskState::done:
            return "checkmark.circle.fill";
        case TaskState::failed:
            return "exclamationmark.triangle.fill";
        case TaskState::stopped:
            return "stop.circle.fill";
    }
    return "stop.circle.fill";
}

std::string_view statusLinePart(std::string_view status) {
    constexpr std::size_t kLine = 512;
    if (status.size() <= kLine) {
        return status;
    }
    std::size_t cut = kLine;
    while (cut > 0 && (static_cast<unsigned char>(status[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return status.substr(0, cut);
}

TovinTask viewCopy(const TovinTask& task) {
    if (task.status.size() <= keptStatusBytes) {
        return task;
    }
    std::string_view beginning = std::string_view(task.status).substr(0, keptStatusBytes);
    while (!beginning.empty() &&
           (static_cast<unsigned char>(task.status[beginning.size()]) & 0xC0) == 0x80) {
        beginning.remove_suffix(1);  // not inside a character
    }
    // Field by field, so the whole status is never copied; every field but the status is kept.
    // A field added to the task changes its size: add it here too, then the size below.
    static_assert(sizeof(TovinTask) == 1112, "a task field viewCopy does not copy");
    TovinTask copy(task.id(), task.request, task.title, task.state, std::string(beginning),
                   task.steps, task.help, task.results, task.created, task.receipt);
    copy.attachments = task.attachments;
    copy.folder = task.folder;
    copy.plan = task.plan;
    copy.worked = task.worked;
    copy.runStarted = task.runStarted;
    copy.usage = task.usage;
    copy.context = task.context;
    copy.draft = task.draft;
    copy.thinking = task.thinking;
    copy.log = task.log;
    return copy;
}

std::string plainStatus(std::string_view status) {
    status = statusLinePart(status);
    std::string plain;
    plain.reserve(status.size());
    for (const char c : status) {
        if (c != '*' && c != '_' && c != '`' && c != '#' && c != '>') {
            plain += c;
        }
    }
    return plain;
}

AdaptiveColor color(Specialist::Tint tint) {
    switch (tint) {
        case Specialist::Tint::coral:
            return Palette::brand();
        case Specialist::Tint::orange:
            return Palette::tileOrange();
        case Specialist::Tint::green:
            return Palette::tileGreen();
        case Specialist::Tint::teal:
            return Palette::tileTeal();
        case Specialist::Tint::blue:
            return Palette::tileBlue();
        case Specialist::Tint::purple:
            return Palette::tilePurple();
        case Specialist::Tint::pink:
            return Palette::tilePink();
        case Specialist::Tint::gray:
            return Palette::tileGray();
    }
    return Palette::tileGray();
}

std::string_view label(Specialist::Tint tint) {
    switch (tint) {
        case Specialist::Tint::coral:
            return "Coral";
        case Specialist::Tint::orange:
            return "Orange";
        case Specialist::Tint::green:
            return "Green";
        case Specialist::Tint::teal:
            return "Teal";
        case Specialist::Tint::blue:
            return "Blue";
        case Specialist::Tint::purple:
            return "Purple";
        case Specialist::Tint::pink:
            return "Pink";
        case Specialist::Tint::gray:
            return "Gray";
    }
    return "Gray";
}

StateSymbol::StateSymbol(TaskState state, QWidget* parent, std::function<Date()> now)
    : QWidget(parent), state_(state), now_(std::move(now)) {
    followStyle(this, [this] { refresh(); });
}

void StateSymbol::setState(TaskState state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    refresh();
}

bool StateSymbol::isTurning() const {
    return state_ == TaskState::running && !appearanceInForce().reduceMotion;
}

double StateSymbol::angle() const {
    if (!isTurning()) {
        return 0;
    }
    const double turns = now_().secondsSinceReference() / secondsPerTurn;
    return (turns - std::floor(turns)) * 360.0;
}

QSize StateSymbol::sizeHint() const {
    const int side = QFontMetrics(font()).height();
    return QSize(side, side);
}

void StateSymbol::refresh() {
    setAccessibleName(QString::fromStdString(loc(label(state_))));
    setToolTip(accessibleName());
    // A repaint at most 30 times a second is enough for a smooth turn.
    const bool wantTimer = isTurning() && isVisible();
    if (wantTimer && timer_ == 0) {
        timer_ = startTimer(33);
    } else if (!wantTimer && timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    updateGeometry();
    update();
}

void StateSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = std::min(width(), height());
    const QPixmap image =
        Symbol::pixmap(symbol(state_), side, qColor(tint(state_)), devicePixelRatioF());
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(angle());
    painter.drawPixmap(QPointF(-side / 2.0, -side / 2.0), image);
}

void StateSymbol::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        update();
    }
}

void StateSymbol::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void StateSymbol::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void StateSymbol::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh();
}

}  // namespace tovin
