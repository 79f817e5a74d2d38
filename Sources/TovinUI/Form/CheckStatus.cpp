#include "TovinUI/Form/CheckStatus.h"

#include <QHBoxLayout>
#include <QLabel>

#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

CheckStatus::CheckStatus(QWidget* parent) : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    symbol_ = new QLabel(this);
    line->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    line->addWidget(text_, 1, Qt::AlignVCenter);
    followStyle(this, [this] { redraw(); });
}

void CheckStatus::set(const CheckState& state) {
    state_ = state;
    redraw();
}

void CheckStatus::redraw() {
    setVisible(state_.kind != CheckState::Kind::idle);
    text_->setText(QString::fromStdString(state_.text));
    const QFont font = qFont(Typography::body());
    text_->setFont(font);
    const int size = QFontMetrics(font).height() - 2;
    QColor color = qColor(Palette::secondaryText());
    const char* symbol = nullptr;
    if (state_.kind == CheckState::Kind::works) {
        color = qColor(Palette::done());
        symbol = "checkmark.circle.fill";
    } else if (state_.kind == CheckState::Kind::failed) {
        color = qColor(Palette::failed());
        symbol = "exclamationmark.triangle.fill";
    }
    setTextColor(text_, color);
    symbol_->setVisible(symbol != nullptr);
    if (symbol != nullptr) {
        symbol_->setPixmap(Symbol::pixmap(symbol, size, color, devicePixelRatioF()));
    }
}

}  // namespace tovin
