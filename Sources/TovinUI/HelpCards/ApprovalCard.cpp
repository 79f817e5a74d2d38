#include "TovinUI/HelpCards/ApprovalCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Card.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

bool isApprovalToLine(const std::string& line) {
    return text::hasPrefixCaseInsensitive(text::trimWhitespace(line), "to:");
}

}  // namespace

std::vector<std::string> ApprovalCard::shownDetails(const Approval& approval) {
    if (!approval.destination()) {
        return approval.details;
    }
    std::vector<std::string> shown;
    for (const std::string& line : approval.details) {
        if (!isApprovalToLine(line)) {
            shown.push_back(line);
        }
    }
    return shown;
}

std::optional<DecisionDestination> ApprovalCard::keptDestination(
    const Approval& approval, const std::optional<std::string>& hostDestination) {
    if (auto own = approval.destination()) {
        return DecisionDestination{std::move(*own), DecisionDestination::Source::approval};
    }
    if (hostDestination) {
        return DecisionDestination{*hostDestination, DecisionDestination::Source::project};
    }
    return std::nullopt;
}

ApprovalCard::Action ApprovalCard::keptAlways(Approval::Kind kind, Action onAlways) {
    return Approval::allowsAlways(kind) ? std::move(onAlways) : Action{};
}

ApprovalCard::ApprovalCard(Approval approval, std::optional<std::string> destination,
                           Action onApprove, Action onDecline, Action onAlways, QWidget* parent)
    : QWidget(parent),
      approval_(std::move(approval)),
      destination_(keptDestination(approval_, destination)),
      onApprove_(std::move(onApprove)),
      onDecline_(std::move(onDecline)),
      onAlways_(keptAlways(approval_.kind, std::move(onAlways))) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int padding = static_cast<int>(Spacing::m);

    header_ = new DecisionHeader(approval_.kind, approval_.summary, destination_);
    header_->setContentsMargins(padding, padding, padding, padding);
    column->addWidget(header_);

    const std::vector<std::string> shown = shownDetails(approval_);
    if (!shown.empty()) {
        column->addWidget(helpCardDivider());
        auto* lines = new QVBoxLayout;
        lines->setContentsMargins(padding, padding, padding, padding);
        lines->setSpacing(static_cast<int>(Spacing::half));
        for (const std::string& line : shown) {
            auto* label = new QLabel(QString::fromStdString(line));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            // Selectable with the mouse only: the details never hold the keyboard focus, so
            // Return stays with whatever field the person is typing in.
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(label);
            details_.push_back(label);
        }
        column->addLayout(lines);
    }

    column->addWidget(helpCardDivider());
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(padding, 12, padding, 12);
    buttons->setSpacing(static_cast<int>(Spacing::s));
    buttons->addStretch(1);
    decline_ = new QPushButton(QString::fromStdString(ApprovalLook::declineTitle(approval_)));
    makeBordered(decline_);
    connect(decline_, &QPushButton::clicked, this, [this] {
        if (onDecline_) {
            onDecline_();
        }
    });
    buttons->addWidget(decline_);
    if (onAlways_) {
        always_ = new QPushButton(QString::fromStdString(loc("Always Allow")));
        makeBordered(always_);
        always_->setToolTip(
            QString::fromStdString(loc("Don’t ask again. Change it in Settings › Assistant.")));
        connect(always_, &QPushButton::clicked, this, [this] { onAlways_(); });
        buttons->addWidget(always_);
    }
    approve_ =
        new QPushButton(QString::fromStdString(std::string(ApprovalLook::actionTitle(approval_))));
    makeProminent(approve_);
    connect(approve_, &QPushButton::clicked, this, [this] {
        if (onApprove_) {
            onApprove_();
        }
    });
    buttons->addWidget(approve_);
    column->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, Radius::card));

    setAccessibleName(QString::fromStdString(loc(ApprovalLook::reviewTitle(approval_))));
    setAccessibleDescription(QString::fromStdString(loc("Needs your approval before it happens")));

    pressOnReturn(this, approve_);
    onKeyInside(this, Qt::Key_Escape, [this] { decline_->click(); });

    followStyle(this, [this] {
        const QFont body = qFont(Typography::body());
        for (QLabel* label : details_) {
            label->setFont(body);
            setTextColor(label, qColor(Palette::primaryText()));
        }
    });
}

}  // namespace tovin
