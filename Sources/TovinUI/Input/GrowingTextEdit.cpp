#include "TovinUI/Input/GrowingTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QRect>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace tovin {

GrowingTextEdit::GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
}

GrowingTextEdit::Lines GrowingTextEdit::firstLines(int most) {
    Lines lines;
    if (document()->isEmpty() && !placeholderText().isEmpty()) {
        // The placeholder as the field draws it, wrapped at its width: all of it shows.
        const int margin = static_cast<int>(document()->documentMargin());
        const int width = std::max(1, viewport()->width() - margin);
        const QRect needed = fontMetrics().boundingRect(
            QRect(0, 0, width, 1 << 20), Qt::AlignTop | Qt::TextWordWrap, placeholderText());
        const int count = std::max(
            1, (needed.height() + fontMetrics().lineSpacing() - 1) / fontMetrics().lineSpacing());
        lines.count = std::min(count, most);
        lines.height = lines.count * fontMetrics().lineSpacing();
        return lines;
    }
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (lines.count == most) {
            lines.more = true;
            break;
        }
        (void)blockBoundingRect(block);  // lays the block out at the current width
        const QTextLayout* layout = block.layout();
        const int inBlock = std::max(1, layout != nullptr ? layout->lineCount() : 0);
        const int taken = std::min(inBlock, most - lines.count);
        for (int i = 0; i < taken; ++i) {
            lines.height += layout != nullptr && i < layout->lineCount()
                                ? layout->lineAt(i).height()
                                : fontMetrics().lineSpacing();
        }
        lines.count += taken;
        lines.more = lines.more || taken < inBlock;
    }
    return lines;
}

void GrowingTextEdit::showScrollBar(bool more) {
    setVerticalScrollBarPolicy(more ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void GrowingTextEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitHeight();
    }
}

}  // namespace tovin
