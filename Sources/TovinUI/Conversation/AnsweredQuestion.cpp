#include "TovinUI/Conversation/AnsweredQuestion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

std::string AnsweredQuestion::accessibilityLabel(const std::string& question,
                                                 const std::string& answer) {
    return formatText(loc("%@ You chose %@"), {question, answer});
}

AnsweredQuestion::AnsweredQuestion(std::string question, std::string answer, QWidget* parent)
    : QWidget(parent) {
    installAccessibleElements();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    const int padding = static_cast<int>(Spacing::m);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(static_cast<int>(Spacing::s));
    question_ = new QLabel(QString::fromStdString(question));
    question_->setTextFormat(Qt::PlainText);
    question_->setWordWrap(true);
    column->addWidget(question_);
    auto* answerRow = new QHBoxLayout;
    answerRow->setSpacing(6);
    tick_ = new QLabel;
    answerRow->addWidget(tick_, 0, Qt::AlignVCenter);
    answer_ = new QLabel(QString::fromStdString(answer));
    answer_->setTextFormat(Qt::PlainText);
    answer_->setWordWrap(true);
    answerRow->addWidget(answer_, 1, Qt::AlignVCenter);
    column->addLayout(answerRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, Radius::card));
    setAccessibleName(QString::fromStdString(accessibilityLabel(question, answer)));

    followStyle(this, [this] {
        question_->setFont(qFont(Typography::status()));
        setTextColor(question_, qColor(Palette::secondaryText()));
        const QFont headline = qFont(Typography::headline());
        answer_->setFont(headline);
        setTextColor(answer_, qColor(Palette::primaryText()));
        const int side = QFontMetrics(headline).ascent();
        tick_->setPixmap(Symbol::pixmap("checkmark.circle.fill", side, qColor(Palette::done()),
                                        devicePixelRatioF()));
    });
}

}  // namespace tovin
