#include "TovinUI/Conversation/PlanChecklist.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

// One item: its symbol and its text, read as one element.
class PlanRow final : public QWidget, public AccessibleElement {
  public:
    PlanRow(const PlanItem& item, PlanChecklist::Look look, QWidget* parent)
        : QWidget(parent), done_(item.done), look_(std::move(look)) {
        installAccessibleElements();
        auto* across = new QHBoxLayout(this);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(6);
        icon_ = new QLabel(this);
        across->addWidget(icon_, 0, Qt::AlignTop);
        title_ = new QLabel(QString::fromStdString(item.step), this);
        title_->setTextFormat(Qt::PlainText);
        title_->setWordWrap(true);
        across->addWidget(title_, 1, Qt::AlignTop);
        if (item.evidence && !item.evidence->empty()) {
            setToolTip(QString::fromStdString(*item.evidence));
        }
        followStyle(this, [this] {
            QFont font = qFont(Typography::status());
            font.setStrikeOut(done_);
            title_->setFont(font);
            setTextColor(title_, qColor(done_ ? Palette::secondaryText() : Palette::primaryText()));
            const int side = QFontMetrics(font).ascent();
            icon_->setPixmap(
                Symbol::pixmap(look_.symbol, side, qColor(look_.color), devicePixelRatioF()));
            icon_->setFixedSize(side, QFontMetrics(font).height());
        });
    }

  private:
    bool done_;
    PlanChecklist::Look look_;
    QLabel* icon_;
    QLabel* title_;
};

}  // namespace

std::optional<std::size_t> PlanChecklist::current(const std::vector<PlanItem>& plan) {
    const auto found =
        std::find_if(plan.begin(), plan.end(), [](const PlanItem& item) { return !item.done; });
    if (found == plan.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - plan.begin());
}

PlanChecklist::Look PlanChecklist::look(const std::vector<PlanItem>& plan, std::size_t index) {
    if (index < plan.size() && plan[index].done) {
        return Look{"checkmark.circle.fill", Palette::done(), "done"};
    }
    if (current(plan) == index) {
        return Look{std::to_string(index + 1) + ".circle", Palette::accent(), "in progress"};
    }
    return Look{"circle", Palette::secondaryText(), "to do"};
}

std::string PlanChecklist::accessibilityLabel(const std::vector<PlanItem>& plan,
                                              std::size_t index) {
    const std::string step = index < plan.size() ? plan[index].step : std::string();
    return formatText(loc("%@, %@"), {step, loc(look(plan, index).stateWord)});
}

PlanChecklist::PlanChecklist(std::vector<PlanItem> plan, QWidget* parent)
    : QWidget(parent), plan_(std::move(plan)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Spacing::s));
    rebuild();
}

void PlanChecklist::setPlan(std::vector<PlanItem> plan) {
    if (plan == plan_) {
        return;
    }
    plan_ = std::move(plan);
    rebuild();
}

std::vector<QWidget*> PlanChecklist::rows() const {
    std::vector<QWidget*> rows;
    for (int at = 0; at < layout()->count(); ++at) {
        if (QWidget* row = layout()->itemAt(at)->widget()) {
            rows.push_back(row);
        }
    }
    return rows;
}

void PlanChecklist::rebuild() {
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t index = 0; index < plan_.size(); ++index) {
        auto* row = new PlanRow(plan_[index], look(plan_, index), this);
        row->setAccessibleName(QString::fromStdString(accessibilityLabel(plan_, index)));
        layout()->addWidget(row);
    }
}

}  // namespace tovin
