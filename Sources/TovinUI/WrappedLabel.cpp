#include "TovinUI/WrappedLabel.h"

#include <QEvent>

namespace tovin {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : MeasuredLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrappedLabel::resizeEvent(QResizeEvent* event) {
    MeasuredLabel::resizeEvent(event);
    fit();
}

bool WrappedLabel::event(QEvent* event) {
    const bool handled = MeasuredLabel::event(event);
    // A new font or text size changes the lines at the same width.
    if (event->type() == QEvent::FontChange) {
        fit();
    }
    return handled;
}

void WrappedLabel::fit() {
    const int needed = heightForWidth(width());
    if (width() > 0 && needed > 0 && needed != minimumHeight()) {
        setMinimumHeight(needed);
    }
}

}  // namespace tovin
