#include "TovinUI/TextLine.h"

#include <QPainter>
#include <QVariantAnimation>

#include "TovinUI/Style.h"

namespace tovin {

TextLine::TextLine(QString text, Elide elide, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), elide_(elide) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TextLine::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    previous_ = text_;
    text_ = text;
    setAccessibleName(text_);
    if (fades_ && isVisible()) {
        if (fade_ == nullptr) {
            fade_ = new QVariantAnimation(this);
            fade_->setStartValue(0.0);
            fade_->setEndValue(1.0);
            connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                progress_ = value.toDouble();
                update();
            });
        }
        progress_ = 0;
        const std::optional<Animation> timing =
            appearanceInForce().reduceMotion ? std::nullopt : std::optional(fadeMotion_);
        if (!runAnimation(*fade_, timing)) {
            progress_ = 1;
        }
    } else {
        progress_ = 1;
    }
    updateGeometry();
    update();
}

bool TextLine::isFading() const {
    return fade_ != nullptr && fade_->state() == QAbstractAnimation::Running;
}

QString TextLine::elided(const QString& text) const {
    return fontMetrics().elidedText(text,
                                    elide_ == Elide::middle ? Qt::ElideMiddle : Qt::ElideRight,
                                    std::max(0, contentsRect().width()));
}

QString TextLine::shownText() const {
    return elided(text_);
}

QSize TextLine::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(text_) + margins.left() + margins.right() + 1,
                 metrics.height() + margins.top() + margins.bottom());
}

QSize TextLine::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void TextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    const auto flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (progress_ < 1) {
        painter.setOpacity(1 - progress_);
        painter.drawText(area, flags, elided(previous_));
        painter.setOpacity(progress_);
    }
    painter.drawText(area, flags, elided(text_));
}

}  // namespace tovin
