#include "TovinApp/Settings/NewsSignup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString newsText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

NewsSignup::NewsSignup(TovinNews::Source source, bool compact, std::shared_ptr<MainExecutor> main,
                       QWidget* parent)
    : NewsSignup(source, compact, NewsSignupModel::Services::standard(std::move(main)), parent) {}

NewsSignup::NewsSignup(TovinNews::Source source, bool compact, NewsSignupModel::Services services,
                       QWidget* parent)
    : QWidget(parent), model_(source, compact, std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(compact ? 0 : 16, compact ? 0 : 16, compact ? 0 : 16,
                               compact ? 0 : 16);
    column->setSpacing(8);

    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("you@example.com"));
    field_->setAccessibleName(newsText("Email"));
    field_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setEmail(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.send(); });
    send_ = new QPushButton(newsText("Keep Me Posted"));
    connect(send_, &QPushButton::clicked, this, [this] { model_.send(); });
    auto* fieldLine = new QHBoxLayout;
    fieldLine->setContentsMargins(0, 0, 0, 0);
    fieldLine->setSpacing(8);
    fieldLine->addWidget(field_, 1);
    fieldLine->addWidget(send_);
    confirm_ = plainLabel(newsText("Check your inbox to confirm."));
    problem_ = new ProblemRow;

    if (!compact) {
        auto* title = new QWidget;
        auto* titleLine = new QHBoxLayout(title);
        titleLine->setContentsMargins(0, 0, 0, 0);
        titleLine->setSpacing(6);
        auto* envelope = new QLabel;
        auto* titleText = plainLabel(newsText("Stay in touch"));
        titleLine->addWidget(envelope);
        titleLine->addWidget(titleText);
        titleLine->addStretch(1);
        column->addWidget(title);

        joinedView_ = new QWidget;
        auto* joinedColumn = new QVBoxLayout(joinedView_);
        joinedColumn->setContentsMargins(0, 0, 0, 0);
        joinedColumn->setSpacing(4);
        auto* joinedLine = new QHBoxLayout;
        joinedLine->setSpacing(6);
        joinedSymbol_ = new QLabel;
        joinedText_ = plainLabel();
        joinedText_->setWordWrap(true);
        joinedLine->addWidget(joinedSymbol_, 0, Qt::AlignTop);
        joinedLine->addWidget(joinedText_, 1);
        joinedColumn->addLayout(joinedLine);
        joinedColumn->addWidget(confirm_);
        column->addWidget(joinedView_);

        form_ = new QWidget;
        auto* formColumn = new QVBoxLayout(form_);
        formColumn->setContentsMargins(0, 0, 0, 0);
        formColumn->setSpacing(8);
        formColumn->addLayout(fieldLine);
        consent_ = plainLabel(newsText("Optional. ") +
                              QString::fromStdString(NewsSignupModel::consentText()));
        consent_->setWordWrap(true);
        formColumn->addWidget(consent_);
        formColumn->addWidget(problem_);
        column->addWidget(form_);
        followStyle(this, [this, envelope, titleText] {
            titleText->setFont(qFont(Typography::headline()));
            envelope->setPixmap(Symbol::pixmap("envelope", 16, qColor(Palette::primaryText()),
                                               devicePixelRatioF()));
            joinedText_->setFont(qFont(Typography::status()));
            setTextColor(joinedText_, qColor(Palette::done()));
            joinedSymbol_->setPixmap(Symbol::pixmap("checkmark.circle.fill", 14,
                                                    qColor(Palette::done()), devicePixelRatioF()));
        });
    } else {
        joinedView_ = new QWidget;
        auto* joinedLine = new QHBoxLayout(joinedView_);
        joinedLine->setContentsMargins(0, 0, 0, 0);
        joinedLine->setSpacing(8);
        joinedText_ = plainLabel();
        stop_ = new QPushButton(newsText("Stop News"));
        connect(stop_, &QPushButton::clicked, this, [this] { model_.leave(); });
        joinedLine->addStretch(1);
        joinedLine->addWidget(joinedText_, 0, Qt::AlignVCenter);
        joinedLine->addWidget(stop_, 0, Qt::AlignVCenter);
        column->addWidget(new FormRow(newsText("News by email"), joinedView_));
        column->addWidget(confirm_);

        form_ = new QWidget;
        auto* formLine = new QHBoxLayout(form_);
        formLine->setContentsMargins(0, 0, 0, 0);
        formLine->addStretch(1);
        field_->setMaximumWidth(240);
        field_->setMinimumWidth(180);
        formLine->addLayout(fieldLine);
        auto* formRow = new FormRow(newsText("News by email"), form_);
        column->addWidget(formRow);
        consent_ = plainLabel(QString::fromStdString(NewsSignupModel::consentText()));
        consent_->setWordWrap(true);
        column->addWidget(consent_);
        column->addWidget(problem_);
        // The whole row goes with its state, not only its content.
        form_ = formRow;
        joinedView_ = joinedView_->parentWidget();
        followStyle(this, [this] { setTextColor(joinedText_, qColor(Palette::secondaryText())); });
    }
    followStyle(this, [this] {
        for (QLabel* caption : {confirm_, consent_}) {
            caption->setFont(qFont(Typography::caption()));
            setTextColor(caption, qColor(Palette::secondaryText()));
        }
    });
    token_ = model_.observe([this] { redraw(); });
    redraw();
}

void NewsSignup::paintEvent(QPaintEvent* event) {
    if (!model_.compact()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::bubble()));
        painter.drawRoundedRect(rect(), 16, 16);
    }
    QWidget::paintEvent(event);
}

void NewsSignup::redraw() {
    const std::optional<std::string>& joined = model_.joined();
    joinedView_->setVisible(joined.has_value());
    form_->setVisible(!joined.has_value());
    if (joined) {
        if (model_.compact()) {
            joinedText_->setText(QString::fromStdString(*joined));
        } else {
            joinedText_->setText(
                newsText("You’ll hear from us at %@.")
                    .replace(QStringLiteral("%@"), QString::fromStdString(*joined)));
        }
    }
    confirm_->setVisible(model_.checkInbox() && joined.has_value());
    if (stop_ != nullptr) {
        stop_->setEnabled(!model_.sending());
    }
    if (field_->text().toStdString() != model_.email()) {
        field_->setText(QString::fromStdString(model_.email()));
    }
    send_->setEnabled(model_.canSend());
    const std::optional<std::string> problem = model_.problem();
    problem_->setText(problem ? newsText(*problem) : QString());
    // The card shows its problem only while nobody is joined (it sits under the field).
    if (!model_.compact()) {
        problem_->setVisible(problem.has_value() && !joined.has_value());
    }
}

}  // namespace tovin
