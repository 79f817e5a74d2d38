#include "TovinUI/Form/Sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinUI/Form/FittingScroll.h"
#include "TovinUI/ScreenFit.h"
#include "TovinUI/Style.h"

namespace tovin {

Sheet::Sheet(QWidget* parent, int width) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(24, 24, 24, 24);
    outer_->setSpacing(16);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    outer_->addWidget(new FittingScroll(content, 96), 1);
    followStyle(this, [this] {
        QPalette palette = windowPalette();
        palette.setColor(QPalette::Highlight, qColor(Palette::accent()));
        setPalette(palette);
    });
}

QPushButton* Sheet::addButtons(const QString& cancel, const QString& confirm, QWidget* leading) {
    auto* line = new QHBoxLayout;
    line_ = line;
    line->setSpacing(8);
    if (leading != nullptr) {
        line->addWidget(leading, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    cancel_ = new QPushButton(cancel, this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    line->addWidget(cancel_);
    confirm_ = new QPushButton(confirm, this);
    confirm_->setDefault(true);
    line->addWidget(confirm_);
    outer_->addLayout(line);
    return confirm_;
}

void Sheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // Laid out once at its width, the column knows how tall its wrapped lines are; the sheet then
    // takes that height, as far as the screen allows.
    layout()->activate();
    layout()->invalidate();
    const int wanted = std::min(std::max({sizeHint().height(), minimumHeight(), preferredHeight_}),
                                maximumHeight());
    if (QScreen* screen = this->screen()) {
        const QMargins frame = ScreenFit::frameGuess();
        const int room = screen->availableGeometry().height() - frame.top() - frame.bottom();
        resize(width(), std::max(minimumHeight(), std::min(wanted, room)));
    }
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (onReturn_) {
            onReturn_();
        } else if (confirm_ != nullptr && confirm_->isEnabled()) {
            confirm_->click();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tovin
