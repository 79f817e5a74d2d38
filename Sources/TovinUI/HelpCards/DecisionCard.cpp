#include "TovinUI/HelpCards/DecisionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Card.h"
#include "TovinUI/HelpCards/DecisionHeader.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

std::string DecisionCard::accessibilityLabel(const TaskStep::Decision& decision) {
    return formatText(loc("%@. %@"), {loc(decision.summary), loc(decision.line())});
}

std::string DecisionCard::outcomeSymbol() const {
    return decision_.approved ? "checkmark" : "xmark";
}

DecisionCard::DecisionCard(TaskStep::Decision decision, QWidget* parent)
    : QWidget(parent), decision_(std::move(decision)) {
    installAccessibleElements();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int padding = static_cast<int>(Spacing::m);
    std::optional<DecisionDestination> destination;
    if (decision_.destination) {
        destination = DecisionDestination{*decision_.destination};
    }
    header_ = new DecisionHeader(decision_.kind, decision_.summary, destination);
    header_->setContentsMargins(padding, padding, padding, padding);
    column->addWidget(header_);

    column->addWidget(helpCardDivider());

    auto* outcomeRow = new QHBoxLayout;
    outcomeRow->setContentsMargins(padding, 12, padding, 12);
    outcomeRow->setSpacing(6);
    outcomeIcon_ = new QLabel;
    outcomeRow->addWidget(outcomeIcon_, 0, Qt::AlignVCenter);
    outcome_ = new QLabel(QString::fromStdString(loc(decision_.line())));
    outcome_->setTextFormat(Qt::PlainText);
    outcomeRow->addWidget(outcome_, 1, Qt::AlignVCenter);
    column->addLayout(outcomeRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, Radius::card));
    setAccessibleName(QString::fromStdString(accessibilityLabel(decision_)));

    followStyle(this, [this] {
        const QFont status = qFont(Typography::status());
        const QColor ink = qColor(decision_.approved ? Palette::done() : Palette::secondaryText());
        outcome_->setFont(status);
        setTextColor(outcome_, ink);
        outcomeIcon_->setPixmap(Symbol::pixmap(outcomeSymbol(), QFontMetrics(status).ascent(), ink,
                                               devicePixelRatioF()));
    });
}

}  // namespace tovin
