#include "TovinUI/MeasuredLabel.h"

#include <QEvent>
#include <QMovie>
#include <QPixmap>

#include <algorithm>

namespace tovin {

MeasuredLabel::MeasuredLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

bool MeasuredLabel::keeps() const {
    if (movie() != nullptr || !pixmap().isNull()) {
        forget();
        return false;
    }
    // Polishing may still set the font; Qt's label polishes before it measures too.
    ensurePolished();
    Measured now{.text = text(),
                 .font = font(),
                 .format = textFormat(),
                 .wrap = wordWrap(),
                 .alignment = alignment(),
                 .margin = margin(),
                 .indent = indent(),
                 .contents = contentsMargins(),
                 .frame = frameWidth(),
                 .maximum = maximumSize(),
                 .policy = sizePolicy(),
                 .dpi = static_cast<qreal>(logicalDpiY())};
    if (measured_ != now) {
        forget();
        measured_ = std::move(now);
    }
    return true;
}

void MeasuredLabel::forget() const {
    measured_.reset();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    heightCount_ = 0;
    nextHeight_ = 0;
}

QSize MeasuredLabel::sizeHint() const {
    if (!keeps()) {
        return QLabel::sizeHint();
    }
    if (!sizeHint_) {
        sizeHint_ = QLabel::sizeHint();
    }
    return *sizeHint_;
}

QSize MeasuredLabel::minimumSizeHint() const {
    if (!keeps()) {
        return QLabel::minimumSizeHint();
    }
    if (!minimumSizeHint_) {
        minimumSizeHint_ = QLabel::minimumSizeHint();
    }
    return *minimumSizeHint_;
}

int MeasuredLabel::heightForWidth(int width) const {
    if (!keeps()) {
        return QLabel::heightForWidth(width);
    }
    for (std::size_t i = 0; i < heightCount_; ++i) {
        if (heights_[i].first == width) {
            return heights_[i].second;
        }
    }
    const int height = QLabel::heightForWidth(width);
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    heightCount_ = std::min(heightCount_ + 1, heights_.size());
    return height;
}

void MeasuredLabel::changeEvent(QEvent* event) {
    // A new style may draw the text or its frame at other sizes than the ones kept.
    if (event->type() == QEvent::StyleChange) {
        forget();
    }
    QLabel::changeEvent(event);
}

}  // namespace tovin
