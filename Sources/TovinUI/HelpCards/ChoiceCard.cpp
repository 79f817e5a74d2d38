#include "TovinUI/HelpCards/ChoiceCard.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Card.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

// A rounded field on the window's background that holds the own-answer row.
class ChoiceAnswerRow final : public QWidget {
  public:
    ChoiceAnswerRow() {
        followStyle(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::windowBackground()));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

// --- One option row

ChoiceRow::ChoiceRow(int position, ChoiceOption option, QWidget* parent)
    : QAbstractButton(parent), position_(position), option_(std::move(option)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    badge_ = new QLabel(QString::fromStdString(ChoiceCard::letter(position_)));
    badge_->setTextFormat(Qt::PlainText);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setFixedSize(24, 24);
    row->addWidget(badge_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    title_ = markdownText(option_.title);
    // The row is the button: a click anywhere on it, its title included, picks the option.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(title_);
    if (option_.detail) {
        detail_ = new QLabel(QString::fromStdString(*option_.detail));
        detail_->setTextFormat(Qt::PlainText);
        detail_->setWordWrap(true);
        column->addWidget(detail_);
    }
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Labels in a button take its background role, and with it the button's text colour; these
    // keep the colours they are given.
    holder->setBackgroundRole(QPalette::Window);
    holder->setLayout(column);
    holder->setMinimumHeight(24);
    row->addWidget(holder, 1);
    setAccessibleName(QString::fromStdString(accessibilityLabel(position_, option_)));
    setText(QString::fromStdString(option_.title));

    followStyle(this, [this] {
        QFont badgeFont = qFont(Typography::caption());
        badgeFont.setWeight(QFont::DemiBold);
        badge_->setFont(badgeFont);
        badge_->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; }")
                .arg(qColor(Palette::windowBackground()).name(QColor::HexArgb),
                     qColor(Palette::secondaryText()).name(QColor::HexArgb)));
        title_->setFont(qFont(Typography::body()));
        setTextColor(title_, qColor(Palette::primaryText()));
        if (detail_ != nullptr) {
            detail_->setFont(qFont(Typography::status()));
            setTextColor(detail_, qColor(Palette::secondaryText()));
        }
        update();
    });
}

std::string ChoiceRow::accessibilityLabel(int position, const ChoiceOption& option) {
    std::string label = ChoiceCard::letter(position) + ". " + option.title;
    if (option.detail) {
        label += ". " + *option.detail;
    }
    return label;
}

void ChoiceRow::setLit(bool lit) {
    if (lit_ != lit) {
        lit_ = lit;
        update();
    }
}

QSize ChoiceRow::sizeHint() const {
    return layout()->totalSizeHint();
}

QSize ChoiceRow::minimumSizeHint() const {
    return layout()->totalMinimumSize();
}

bool ChoiceRow::hasHeightForWidth() const {
    return layout()->hasHeightForWidth();
}

int ChoiceRow::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    if (!lit_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = qColor(Palette::quietFill());
    fill.setAlphaF(fill.alphaF() * 0.4F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void ChoiceRow::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (onHover_) {
        onHover_(true);
    }
}

void ChoiceRow::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (onHover_) {
        onHover_(false);
    }
}

// --- The card

std::string ChoiceCard::letter(int position) {
    if (position >= 0 && position < 26) {
        return std::string(1, static_cast<char>('A' + position));
    }
    return std::to_string(position + 1);
}

std::optional<std::string> ChoiceCard::ownAnswerToSend(std::string_view text) {
    std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

ChoiceCard::ChoiceCard(std::string question, const std::vector<std::string>& options,
                       OnChoose onChoose, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), onChoose_(std::move(onChoose)), onDismiss_(std::move(onDismiss)) {
    for (const std::string& text : options) {
        options_.push_back(ChoiceOption::parsing(text));
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    const int padding = static_cast<int>(Spacing::m);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(static_cast<int>(Spacing::m));

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(static_cast<int>(Spacing::half));
    question_ = markdownText(question);
    titles->addWidget(question_);
    subtitle_ = new QLabel(QString::fromStdString(
        loc(options_.empty() ? "Type your answer below." : "Pick one, or type your own answer.")));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    if (onDismiss_) {
        header->addSpacing(static_cast<int>(Spacing::s));
        skip_ = new QToolButton;
        skip_->setAutoRaise(true);
        skip_->setAccessibleName(QString::fromStdString(loc("Skip Question")));
        skip_->setToolTip(QString::fromStdString(loc("Let Tovin decide")));
        skip_->setFocusPolicy(Qt::TabFocus);
        connect(skip_, &QToolButton::clicked, this, [this] { onDismiss_(); });
        header->addWidget(skip_, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (!options_.empty()) {
        auto* list = new QVBoxLayout;
        list->setSpacing(static_cast<int>(Spacing::half));
        for (std::size_t i = 0; i < options_.size(); ++i) {
            auto* row = new ChoiceRow(static_cast<int>(i), options_[i]);
            const int position = static_cast<int>(i);
            row->setOnHover([this, position](bool inside) {
                if (inside) {
                    hover_.enter(position);
                } else {
                    hover_.leave(position);
                }
                hoverChanged();
            });
            connect(row, &QAbstractButton::clicked, this, [this, position] {
                if (onChoose_) {
                    onChoose_(options_[static_cast<std::size_t>(position)].title);
                }
            });
            list->addWidget(row);
            rows_.push_back(row);
        }
        column->addLayout(list);
    }

    auto* answerRow = new ChoiceAnswerRow;
    auto* answerLine = new QHBoxLayout(answerRow);
    answerLine->setContentsMargins(8, 8, 8, 8);
    answerLine->setSpacing(8);
    pencil_ = new QLabel;
    pencil_->setFixedWidth(24);
    pencil_->setAlignment(Qt::AlignCenter);
    answerLine->addWidget(pencil_, 0, Qt::AlignVCenter);
    answer_ = new QLineEdit;
    answer_->setFrame(false);
    answer_->setAutoFillBackground(false);
    const QString placeholder =
        QString::fromStdString(loc(options_.empty() ? "Your answer" : "Type your own answer"));
    answer_->setPlaceholderText(placeholder);
    answer_->setAccessibleName(placeholder);
    connect(answer_, &QLineEdit::returnPressed, this, [this] {
        const std::optional<std::string> answer = ownAnswerToSend(answer_->text().toStdString());
        if (!answer) {
            return;
        }
        if (onChoose_) {
            onChoose_(*answer);
        }
        answer_->clear();
    });
    answerLine->addWidget(answer_, 1, Qt::AlignVCenter);
    column->addWidget(answerRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, Radius::card));

    followStyle(this, [this] {
        const QColor secondary = qColor(Palette::secondaryText());
        question_->setFont(qFont(Typography::headline()));
        setTextColor(question_, qColor(Palette::primaryText()));
        subtitle_->setFont(qFont(Typography::status()));
        setTextColor(subtitle_, secondary);
        const QFont body = qFont(Typography::body());
        const int side = QFontMetrics(body).ascent();
        if (skip_ != nullptr) {
            skip_->setIcon(QIcon(Symbol::pixmap("xmark", side, secondary, devicePixelRatioF())));
            skip_->setIconSize(QSize(side, side));
        }
        pencil_->setPixmap(Symbol::pixmap("pencil", side, secondary, devicePixelRatioF()));
        answer_->setFont(body);
        QPalette palette = answer_->palette();
        palette.setColor(QPalette::Text, qColor(Palette::primaryText()));
        palette.setColor(QPalette::PlaceholderText, secondary);
        palette.setColor(QPalette::Base, Qt::transparent);
        answer_->setPalette(palette);
    });
}

void ChoiceCard::hoverChanged() {
    for (ChoiceRow* row : rows_) {
        row->setLit(hover_.row == row->position());
    }
}

void ChoiceCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (options_.empty()) {
            answer_->setFocus(Qt::OtherFocusReason);
        }
    }
}

}  // namespace tovin
