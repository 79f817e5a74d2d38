#include "TovinUI/Conversation/StepGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/StepLine.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

struct FoldEntry {
    std::string_view icon;
    std::string_view key;
    bool block;  // each step counts one and keeps its own text above its detail
};

constexpr std::array kFoldTable{
    FoldEntry{"magnifyingglass", "Searched the web %lld times", false},
    FoldEntry{"doc.text.magnifyingglass", "Read %lld web pages", false},
    FoldEntry{"terminal", "Ran %lld commands", true},
    FoldEntry{"doc.text", "Read %lld files", true},
    FoldEntry{"doc.badge.plus", "Made %lld files", true},
    FoldEntry{"tablecells", "Made %lld sheets", true},
};

constexpr int kGroupChevronColumn = 28;

const FoldEntry* foldEntry(const std::optional<std::string>& icon) {
    if (!icon) {
        return nullptr;
    }
    for (const FoldEntry& entry : kFoldTable) {
        if (entry.icon == *icon) {
            return &entry;
        }
    }
    return nullptr;
}

// A whole decimal number: an optional sign and ASCII digits only, within the 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return std::nullopt;
    }
    // Gathered as a negative number, whose range reaches one further than the positive one.
    std::int64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    if (negative) {
        return value;
    }
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return -value;
}

// The detail one step adds to a folded line.
std::string foldEntryText(const TaskStep& step, bool block) {
    if (!block) {
        return step.detail.value_or(std::string());
    }
    std::string text;
    if (!step.text.empty()) {
        text = step.text;
    }
    if (step.detail && !step.detail->empty()) {
        if (!text.empty()) {
            text += '\n';
        }
        text += *step.detail;
    }
    return text;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

QString groupQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string StepGroup::foldKey(std::string_view icon) {
    for (const FoldEntry& entry : kFoldTable) {
        if (entry.icon == icon) {
            return std::string(entry.key);
        }
    }
    return {};
}

std::int64_t StepGroup::count(const TaskStep& step) {
    const FoldEntry* entry = foldEntry(step.icon);
    if (entry != nullptr && entry->block) {
        return 1;
    }
    std::string_view rest = step.text;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view piece = rest.substr(0, space);
        if (const auto number = wholeNumber(piece)) {
            return *number;
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return 1;
}

std::vector<StepGroup::Line> StepGroup::fold(const std::vector<TaskStep>& steps) {
    std::vector<Line> lines;
    lines.reserve(steps.size());
    for (const TaskStep& step : steps) {
        const FoldEntry* entry = foldEntry(step.icon);
        if (!lines.empty() && entry != nullptr) {
            Line& last = lines.back();
            if (last.step.icon == step.icon && last.step.status == TaskStep::Status::done &&
                step.status == TaskStep::Status::done && last.step.sender == step.sender) {
                // The earlier part is the step itself while the run has one step, then the
                // detail gathered so far; it grows in place, so a long run costs one pass.
                std::string gathered = last.run == 1 ? foldEntryText(last.step, entry->block)
                                                     : std::move(*last.step.detail);
                const std::string added = foldEntryText(step, entry->block);
                if (!added.empty()) {
                    if (!gathered.empty()) {
                        gathered += entry->block ? "\n\n" : "\n";
                    }
                    gathered += added;
                }
                last.total = saturatingAdd(last.total, count(step));
                last.run += 1;
                last.step.detail = std::move(gathered);
                continue;
            }
        }
        lines.push_back(Line{step, count(step), 1});
    }
    // A run's counted text is written once, when its total is known.
    std::array<std::optional<std::string>, kFoldTable.size()> keys;
    for (Line& line : lines) {
        if (!line.folded()) {
            continue;
        }
        const FoldEntry* entry = foldEntry(line.step.icon);
        std::optional<std::string>& key = keys[static_cast<std::size_t>(entry - kFoldTable.data())];
        if (!key) {
            key = loc(entry->key);
        }
        line.step.text = formatText(*key, {line.total});
    }
    return lines;
}

std::vector<TaskStep> StepGroup::merged(const std::vector<TaskStep>& steps) {
    std::vector<Line> lines = fold(steps);
    std::vector<TaskStep> out;
    out.reserve(lines.size());
    for (Line& line : lines) {
        out.push_back(std::move(line.step));
    }
    return out;
}

std::int64_t StepGroup::hiddenCount(std::int64_t lines, std::int64_t visible, bool expanded) {
    if (expanded || visible >= lines) {
        return 0;
    }
    const std::int64_t hidden = visible < 0 ? lines : lines - visible;
    return hidden <= 1 ? 0 : hidden;
}

bool StepGroup::showsButton(std::int64_t lines, std::int64_t visible) {
    return hiddenCount(lines, visible, false) > 0;
}

std::string StepGroup::buttonText(std::int64_t hidden, bool expanded) {
    if (expanded) {
        return loc("Show fewer steps");
    }
    return formatText(loc("%lld earlier steps"), {hidden});
}

// The row that shows or hides the earlier lines: clickable as a whole.
class StepGroup::Button final : public QWidget, public AccessibleElement {
  public:
    explicit Button(StepGroup* group) : QWidget(group), group_(group) {
        installAccessibleElements();
        setCursor(Qt::PointingHandCursor);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            group_->toggle();
        }
        QWidget::mouseReleaseEvent(event);
    }

  private:
    StepGroup* group_;
};

StepGroup::StepGroup(std::vector<TaskStep> steps, std::int64_t visible, text::DateText dates,
                     QWidget* parent)
    : QWidget(parent), steps_(std::move(steps)), visible_(visible), dates_(std::move(dates)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    button_ = new Button(this);
    auto* across = new QHBoxLayout(button_);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(8);
    chevron_ = new QLabel(button_);
    chevron_->setFixedWidth(kGroupChevronColumn);
    chevron_->setAlignment(Qt::AlignCenter);
    across->addWidget(chevron_, 0, Qt::AlignVCenter);
    buttonText_ = new QLabel(button_);
    buttonText_->setTextFormat(Qt::PlainText);
    across->addWidget(buttonText_, 0, Qt::AlignVCenter);
    across->addStretch(1);
    rebuild();
    followStyle(this, [this] { restyle(); });
}

void StepGroup::setSteps(std::vector<TaskStep> steps) {
    steps_ = std::move(steps);
    rebuild();
}

void StepGroup::toggle() {
    expanded_ = !expanded_;
    rebuild();
    restyle();
}

QWidget* StepGroup::button() const {
    return button_;
}

QString StepGroup::buttonLabel() const {
    return button_->isHidden() ? QString() : buttonText_->text();
}

std::vector<StepLine*> StepGroup::shownLines() const {
    std::vector<StepLine*> shown;
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (int at = 0; at < column->count(); ++at) {
        if (auto* line = dynamic_cast<StepLine*>(column->itemAt(at)->widget())) {
            shown.push_back(line);
        }
    }
    return shown;
}

StepLine* StepGroup::lineFor(const Uuid& id) const {
    const auto found = lines_.find(id);
    return found == lines_.end() ? nullptr : found->second;
}

void StepGroup::rebuild() {
    const std::vector<Line> lines = fold(steps_);
    const auto count = static_cast<std::int64_t>(lines.size());
    const std::int64_t hidden = hiddenCount(count, visible_, expanded_);
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item;
    }

    button_->setVisible(showsButton(count, visible_));
    if (!button_->isHidden()) {
        column->addWidget(button_);
        buttonText_->setText(groupQString(buttonText(hidden, expanded_)));
        button_->setAccessibleName(buttonText_->text());
    }

    std::map<Uuid, StepLine*> kept;
    for (std::int64_t at = hidden; at < count; ++at) {
        const Line& line = lines[static_cast<std::size_t>(at)];
        const TaskStep& step = line.step;
        StepLine* view = nullptr;
        if (const auto found = lines_.find(step.id); found != lines_.end()) {
            view = found->second;
            lines_.erase(found);
            view->setStep(step.text, step.status, step.icon, step.detail, line.folded());
        } else if (!kept.contains(step.id)) {
            view = new StepLine(step.text, step.status, step.icon, step.detail, true, line.folded(),
                                this);
            FadeIn::fadeIn(view);
        } else {
            // Two lines with one id cannot share a view; the second gets one of its own.
            view = new StepLine(step.text, step.status, step.icon, step.detail, true, line.folded(),
                                this);
        }
        view->setToolTip(groupQString(dates_.shortTime(step.date)));
        column->addWidget(view);
        view->show();
        if (!kept.contains(step.id)) {
            kept.emplace(step.id, view);
        } else {
            kept.emplace(Uuid::random(), view);
        }
    }
    // Lines that left the stretch, or hide behind the button, go; they start closed when shown
    // again, as a new line does.
    for (auto& [id, view] : lines_) {
        view->hide();
        view->deleteLater();
    }
    lines_ = std::move(kept);
}

void StepGroup::restyle() {
    const QFont status = qFont(Typography::status());
    buttonText_->setFont(status);
    setTextColor(buttonText_, qColor(Palette::secondaryText()));
    const int side = QFontMetrics(qFont(Typography::caption())).ascent();
    chevron_->setPixmap(Symbol::pixmap(expanded_ ? "chevron.down" : "chevron.right", side,
                                       qColor(Palette::secondaryText()), devicePixelRatioF()));
}

}  // namespace tovin
