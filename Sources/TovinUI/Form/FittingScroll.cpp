#include "TovinUI/Form/FittingScroll.h"

#include <QScrollBar>

#include <algorithm>

namespace tovin {

FittingScroll::FittingScroll(QWidget* content, int leastHeight, QWidget* parent)
    : QScrollArea(parent), leastHeight_(leastHeight) {
    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's own background shows through: the column reads as part of its window.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { atEnd_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (keepsEnd_ && atEnd_) {
            bar->setValue(maximum);
        }
    });
}

void FittingScroll::setPreferredHeight(int height) {
    preferredHeight_ = height;
    updateGeometry();
}

void FittingScroll::setKeepsEnd(bool keeps) {
    keepsEnd_ = keeps;
    if (keeps) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

QSize FittingScroll::sizeHint() const {
    const QWidget* content = widget();
    if (content == nullptr) {
        return QScrollArea::sizeHint();
    }
    const QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint());
    const int frame = 2 * frameWidth();
    const int width = wanted.width() + frame + verticalScrollBar()->sizeHint().width();
    int height = wanted.height();
    // Laid out once, the content's wrapped lines say how tall they are at the width it has.
    const int laidOut = viewport()->width();
    if (content->hasHeightForWidth() && laidOut > 0) {
        height = std::max(height, content->heightForWidth(laidOut));
    }
    return {width, std::max(height, preferredHeight_) + frame};
}

QSize FittingScroll::minimumSizeHint() const {
    const QWidget* content = widget();
    const int frame = 2 * frameWidth();
    const int width = (content != nullptr ? content->minimumSizeHint().width() : 0) + frame +
                      verticalScrollBar()->sizeHint().width();
    return {width, leastHeight_ + frame};
}

}  // namespace tovin
