#include "TovinUI/Form/Sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinUI/Style.h"

namespace tovin {

Sheet::Sheet(QWidget* parent, int width) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
    followStyle(this, [this] {
        QPalette palette = windowPalette();
        palette.setColor(QPalette::Highlight, qColor(Palette::accent()));
        setPalette(palette);
    });
}

QPushButton* Sheet::addButtons(const QString& cancel, const QString& confirm, QWidget* leading) {
    auto* line = new QHBoxLayout;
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
    column_->addLayout(line);
    return confirm_;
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
