#include "TovinUI/LiveScreen.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QWidget* makeRestingMessage(QWidget* parent) {
    auto* message = new QWidget(parent);
    auto* column = new QVBoxLayout(message);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(static_cast<int>(Spacing::s));
    column->addStretch(1);
    auto* symbol = new QLabel(message);
    symbol->setAlignment(Qt::AlignCenter);
    auto* headline = new QLabel(QString::fromStdString(loc("Tovin\u2019s browser is resting")));
    auto* detail = new QLabel(QString::fromStdString(loc("It opens when a task starts.")));
    for (QLabel* label : {headline, detail}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    column->addWidget(symbol);
    column->addWidget(headline);
    column->addWidget(detail);
    column->addStretch(1);
    followStyle(message, [message, symbol, headline, detail] {
        const QFont title = qFont(Typography::title());
        symbol->setPixmap(Symbol::pixmap("safari", QFontMetrics(title).height(),
                                         qColor(Palette::secondaryText()),
                                         message->devicePixelRatioF()));
        headline->setFont(qFont(Typography::headline()));
        setTextColor(headline, qColor(Palette::primaryText()));
        detail->setFont(qFont(Typography::status()));
        setTextColor(detail, qColor(Palette::secondaryText()));
    });
    return message;
}

}  // namespace

QSizeF LiveScreen::fit(QSizeF offered) {
    const double width = std::max(0.0, offered.width());
    const double height = std::max(0.0, offered.height());
    if (width / Metrics::liveScreenAspect <= height) {
        return QSizeF(width, width / Metrics::liveScreenAspect);
    }
    return QSizeF(height * Metrics::liveScreenAspect, height);
}

LiveScreen::LiveScreen(QWidget* parent) : LiveScreen(false, nullptr, parent) {}

LiveScreen::LiveScreen(bool isActive, QWidget* content, QWidget* parent)
    : QWidget(parent), active_(isActive), content_(content) {
    installAccessibleElements();
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (content_ != nullptr) {
        content_->setParent(this);
    }
    resting_ = makeRestingMessage(this);
    border_ = new ContrastBorder(radius, this);
    followStyle(this, [this] { update(); });
    setActive(isActive);
}

void LiveScreen::setActive(bool active) {
    active_ = active;
    if (content_ != nullptr) {
        content_->setVisible(active_);
    }
    resting_->setVisible(!active_);
    setAccessibleName(QString::fromStdString(
        loc(active_ ? "Assistant\u2019s screen, live" : "Assistant\u2019s computer is resting")));
    border_->raise();
    update();
}

QRect LiveScreen::screenFrame() const {
    const QSizeF frame = fit(QSizeF(size()));
    const int width = static_cast<int>(std::floor(frame.width()));
    const int height = static_cast<int>(std::floor(frame.height()));
    return QRect((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

int LiveScreen::heightForWidth(int width) const {
    return static_cast<int>(std::lround(width / Metrics::liveScreenAspect));
}

QSize LiveScreen::sizeHint() const {
    return QSize(320, heightForWidth(320));
}

void LiveScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void LiveScreen::place() {
    const QRect frame = screenFrame();
    const QPainterPath shape = cardShape(QRectF(0, 0, frame.width(), frame.height()), radius);
    if (content_ != nullptr) {
        content_->setGeometry(frame);
        // The content's corners are cut off along the frame's rounded shape.
        content_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    resting_->setGeometry(frame);
    border_->setGeometry(frame);
    border_->raise();
}

void LiveScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Palette::screenBackground()));
    painter.drawPath(cardShape(QRectF(screenFrame()), radius));
}

}  // namespace tovin
