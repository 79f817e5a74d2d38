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
    // A new font or text size changes the lines at the same width. Out of sight the width is
    // not yet the one it shows at (a label never shown has a default one, where a long text
    // takes many lines): it is measured when it shows.
    if (event->type() == QEvent::FontChange) {
        if (isVisible()) {
            fit();
        } else {
            refit_ = true;
        }
    } else if (event->type() == QEvent::Show && refit_) {
        fit();
    }
    return handled;
}

void WrappedLabel::fit() {
    refit_ = false;
    const int needed = heightForWidth(width());
    if (width() > 0 && needed > 0 && needed != minimumHeight()) {
        setMinimumHeight(needed);
    }
}

}  // namespace tovin
