#include "TovinUI/Form/ProblemRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

ProblemRow::ProblemRow(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    symbol_ = new QLabel(this);
    line->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    line->addWidget(text_, 1);
    followStyle(this, [this] { redraw(); });
    setText(text);
}

void ProblemRow::setText(const QString& text) {
    text_->setText(text);
    setVisible(!text.isEmpty());
}

QString ProblemRow::text() const {
    return text_->text();
}

void ProblemRow::redraw() {
    const QFont font = qFont(Typography::status());
    text_->setFont(font);
    const QColor color = qColor(Palette::failed());
    setTextColor(text_, color);
    symbol_->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill",
                                      QFontMetrics(font).height() - 2, color, devicePixelRatioF()));
}

}  // namespace tovin
