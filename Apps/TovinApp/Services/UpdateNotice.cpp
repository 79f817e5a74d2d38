#include "TovinApp/Services/UpdateNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Services/UpdateTexts.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {

UpdateNotice::UpdateNotice(Updater& updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    setAccessibleName(QString::fromUtf8("Update"));
    watching_ = updater_.observe([this] { refresh(); });
    refresh();
}

void UpdateNotice::build() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* symbol = new QLabel;
    title_ = new QLabel;
    title_->setWordWrap(true);
    title_->setTextFormat(Qt::PlainText);
    titleRow->addWidget(symbol, 0, Qt::AlignTop);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);

    notes_ = new QLabel;
    notes_->setWordWrap(true);
    notes_->setTextFormat(Qt::PlainText);
    column->addWidget(notes_);

    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    column->addWidget(bar_);
    caption_ = new QLabel;
    caption_->setWordWrap(true);
    caption_->setTextFormat(Qt::PlainText);
    column->addWidget(caption_);
    button_ = new QPushButton;
    button_->setDefault(true);
    column->addWidget(button_, 0, Qt::AlignLeft);
    connect(button_, &QPushButton::clicked, this, [this] { updater_.install(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 4);
    outer->addWidget(card(content, 8));

    followStyle(this, [this, symbol] {
        QFont title = qFont(Typography::body());
        title.setWeight(QFont::Medium);
        title_->setFont(title);
        setTextColor(title_, qColor(Palette::primaryText()));
        symbol->setPixmap(Symbol::pixmap("arrow.down.circle", 16, qColor(Palette::accent())));
        notes_->setFont(qFont(Typography::caption()));
        setTextColor(notes_, qColor(Palette::secondaryText()));
        // Three lines of notes at most; the model already cut longer ones.
        notes_->setMaximumHeight(QFontMetrics(notes_->font()).lineSpacing() *
                                 UpdateNoticeModel::maxNoteLines);
        caption_->setFont(qFont(Typography::caption()));
        refresh();
    });
}

void UpdateNotice::refresh() {
    const std::optional<UpdateNoticeModel> model =
        UpdateNoticeModel::of(updater_.state(), updater_.available());
    if (model && title_ == nullptr) {
        build();
    }
    setVisible(model.has_value());
    if (!model) {
        return;
    }
    using Row = UpdateNoticeModel::Row;
    title_->setText(QString::fromStdString(model->title));
    notes_->setVisible(model->notes.has_value());
    notes_->setText(QString::fromStdString(model->notes.value_or("")));
    const bool progress = model->row == Row::progress || model->row == Row::working;
    bar_->setVisible(progress);
    if (model->row == Row::progress && model->total > 0) {
        // In KiB, so a large download stays within the bar's int range.
        bar_->setRange(0, static_cast<int>(model->total >> 10));
        bar_->setValue(static_cast<int>(model->received >> 10));
    } else {
        bar_->setRange(0, 0);  // busy
    }
    caption_->setVisible(!model->caption.empty());
    caption_->setText(QString::fromStdString(model->caption));
    setTextColor(caption_,
                 qColor(model->row == Row::failed ? Palette::failed() : Palette::secondaryText()));
    button_->setVisible(!model->button.empty());
    button_->setText(QString::fromStdString(model->button));
    button_->setToolTip(QString::fromStdString(model->help));
}

}  // namespace tovin
