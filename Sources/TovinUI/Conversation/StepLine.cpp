#include "TovinUI/Conversation/StepLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <vector>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

constexpr std::size_t kInlineLimit = 120;
constexpr int kIconColumn = 28;
constexpr int kIconTile = 24;
constexpr double kTileRadius = 6;
constexpr int kPanelMaxHeight = 240;
constexpr int kPanelPadding = 16;
constexpr double kPanelRadius = 8;
constexpr int kIndentAligned = 36;
constexpr int kIndentBare = 24;

bool isCommandIcon(const std::optional<std::string>& icon) {
    return icon && *icon == "terminal";
}

// The pieces of `text` between runs of white space of any kind.
std::vector<std::string> stepWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const text::DecodedChar c = text::decodeUtf8(text, at);
        if (c.valid && text::isWhitespaceOrNewline(c.codePoint)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

QString stepQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::string> presentDetail(std::optional<std::string> detail) {
    if (detail && detail->empty()) {
        return std::nullopt;
    }
    return detail;
}

}  // namespace

// The row: clickable as a whole while the line opens, and read as one element.
class StepLine::Row final : public QWidget, public AccessibleElement {
  public:
    explicit Row(StepLine* line) : QWidget(line), line_(line) { installAccessibleElements(); }

    QAccessible::Role accessibleRole() const override {
        return line_->opensNow() ? QAccessible::Button : QAccessible::StaticText;
    }
    QString accessibleValue() const override {
        if (!line_->opensNow()) {
            return {};
        }
        return stepQString(loc(line_->isOpen() ? "Open" : "Closed"));
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            line_->toggle();
        }
        QWidget::mouseReleaseEvent(event);
    }

  private:
    StepLine* line_;
};

std::optional<StepLine::Command> StepLine::command(const std::optional<std::string>& detail) {
    if (!detail) {
        return std::nullopt;
    }
    const std::vector<std::string> lines = text::split(*detail, "\n");
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("$ "); });
    if (found == lines.end()) {
        return std::nullopt;
    }
    Command run;
    run.command = text::trimWhitespace(std::string_view(*found).substr(2));
    auto end = lines.end();
    while (end > found + 1 && text::trimWhitespace(*(end - 1)).empty()) {
        --end;
    }
    run.lines = end - (found + 1);
    if (run.lines == 1 && *(found + 1) == "(no output)") {
        run.lines = 0;
    }
    return run;
}

std::optional<std::string> StepLine::inlineText(const std::optional<std::string>& detail,
                                                const std::optional<std::string>& icon,
                                                bool folded) {
    if (!detail) {
        return std::nullopt;
    }
    if (isCommandIcon(icon)) {
        if (folded) {
            return std::nullopt;
        }
        if (const auto run = command(detail)) {
            if (run->lines == 0) {
                return run->command;
            }
            const std::string count =
                run->lines == 1 ? loc("1 line") : formatText(loc("%lld lines"), {run->lines});
            return run->command + " \u2192 " + count;
        }
    }
    std::string shown = text::trimWhitespaceAndNewlines(*detail);
    if (shown.find('\n') != std::string::npos || text::characterCount(shown) > kInlineLimit) {
        return std::nullopt;
    }
    return shown;
}

std::string StepLine::title(const std::string& text, const std::optional<std::string>& detail,
                            const std::optional<std::string>& icon, bool folded) {
    if (folded || !isCommandIcon(icon) || !text.starts_with("Ran ")) {
        return text;
    }
    const auto run = command(detail);
    if (!run) {
        return text;
    }
    const std::vector<std::string> words = stepWords(run->command);
    if (words.empty()) {
        return text;
    }
    const std::vector<std::string> parts = text::split(words.front(), "/", /*keepEmpty=*/false);
    const std::string& program = parts.empty() ? words.front() : parts.back();
    return formatText(loc("Ran %@"), {program});
}

bool StepLine::opens(const std::optional<std::string>& detail,
                     const std::optional<std::string>& icon, bool folded) {
    if (!detail) {
        return false;
    }
    if (isCommandIcon(icon)) {
        if (folded) {
            return true;
        }
        if (const auto run = command(detail)) {
            return run->lines > 0;
        }
    }
    return !inlineText(detail, icon);
}

StepLine::Mark StepLine::mark(TaskStep::Status status, const std::optional<std::string>& icon) {
    switch (status) {
        case TaskStep::Status::done:
            return Mark{icon.value_or("checkmark.circle"), Palette::secondaryText()};
        case TaskStep::Status::active:
            return Mark{"circle.dotted", Palette::secondaryText()};
        case TaskStep::Status::pending:
            return Mark{"circle", Palette::secondaryText()};
        case TaskStep::Status::failed:
            return Mark{"exclamationmark.circle", Palette::failed()};
    }
    return Mark{"circle", Palette::secondaryText()};
}

std::string StepLine::accessibilityLabel(TaskStep::Status status, const std::string& title,
                                         const std::optional<std::string>& inlineText) {
    if (status == TaskStep::Status::failed) {
        return "Didn\u2019t work: " + title;
    }
    return inlineText ? title + ", " + *inlineText : title;
}

StepLine::StepLine(std::string text, TaskStep::Status status, std::optional<std::string> icon,
                   std::optional<std::string> detail, bool aligned, bool folded, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      status_(status),
      icon_(std::move(icon)),
      detail_(presentDetail(std::move(detail))),
      aligned_(aligned),
      folded_(folded) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Spacing::s));

    row_ = new Row(this);
    // The line (icon, title, inline text) and, 4 points after it, the chevron.
    auto* outer = new QHBoxLayout(row_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    auto* across = new QHBoxLayout;
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(aligned_ ? 8 : 6);
    outer->addLayout(across, 1);
    iconView_ = new QLabel(row_);
    iconView_->setAlignment(Qt::AlignCenter);
    across->addWidget(iconView_, 0, Qt::AlignVCenter);
    title_ = new QLabel(row_);
    title_->setTextFormat(Qt::PlainText);
    across->addWidget(title_, 0, Qt::AlignVCenter);
    inline_ = new TextLine({}, TextLine::Elide::middle, row_);
    // Its natural width when the row has room, down to nothing (elided) when it has not: a line
    // that opens sits at its natural width, and an ignored size would draw the text nowhere.
    inline_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    across->addWidget(inline_, 1, Qt::AlignVCenter);
    chevron_ = new QLabel(row_);
    outer->addWidget(chevron_, 0, Qt::AlignVCenter);
    outer->addStretch(0);
    column->addWidget(row_);

    panel_ = new QWidget(this);
    auto* indent = new QHBoxLayout(panel_);
    indent->setContentsMargins(aligned_ ? kIndentAligned : kIndentBare, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    detailText_ = new QLabel;
    detailText_->setTextFormat(Qt::PlainText);
    detailText_->setWordWrap(true);
    detailText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detailText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailText_->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    scroll_->setWidget(detailText_);
    // The scroll area paints its content's background unless told not to; the card shows through.
    detailText_->setAutoFillBackground(false);
    indent->addWidget(card(scroll_, kPanelRadius));
    column->addWidget(panel_);

    turning_ = new QVariantAnimation(this);
    turning_->setStartValue(0.0);
    turning_->setEndValue(1.0);
    connect(turning_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        turn_ = open_ ? value.toDouble() : 1 - value.toDouble();
        restyle();
    });

    rebuild();
    followStyle(this, [this] { restyle(); });
}

void StepLine::setStep(std::string text, TaskStep::Status status, std::optional<std::string> icon,
                       std::optional<std::string> detail, bool folded) {
    detail = presentDetail(std::move(detail));
    // Most lines of a group are unchanged when a step joins it.
    if (text == text_ && status == status_ && icon == icon_ && detail == detail_ &&
        folded == folded_) {
        return;
    }
    text_ = std::move(text);
    status_ = status;
    icon_ = std::move(icon);
    detail_ = std::move(detail);
    folded_ = folded;
    rebuild();
    restyle();
}

bool StepLine::opensNow() const {
    return opens(detail_, icon_, folded_);
}

QWidget* StepLine::row() const {
    return row_;
}

QString StepLine::titleText() const {
    return title_->text();
}

QString StepLine::inlineShown() const {
    return inline_->isHidden() ? QString() : inline_->text();
}

void StepLine::toggle() {
    if (!opensNow()) {
        return;
    }
    open_ = !open_;
    if (!runAnimation(*turning_, Motion::standard(appearanceInForce().reduceMotion))) {
        turn_ = open_ ? 1 : 0;
    }
    rebuild();
    restyle();
}

void StepLine::rebuild() {
    const std::optional<std::string> shortText = inlineText(detail_, icon_, folded_);
    const std::string shownTitle = title(loc(text_), detail_, icon_, folded_);
    const bool lineOpens = opensNow();
    title_->setText(stepQString(shownTitle));
    if (shortText || lineOpens) {
        // One line at its natural width: beside an inline text, or followed by the chevron.
        title_->setWordWrap(false);
        title_->setSizePolicy(shortText ? QSizePolicy::Minimum : QSizePolicy::Maximum,
                              QSizePolicy::Preferred);
        title_->setMinimumWidth(shortText ? 0 : 1);
        inline_->setText(stepQString(shortText.value_or(std::string())));
        inline_->setVisible(shortText.has_value());
    } else {
        title_->setMinimumWidth(0);
        title_->setWordWrap(true);
        title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        inline_->setText({});
        inline_->hide();
    }
    // A line that opens keeps its natural width so the chevron follows the text; otherwise the
    // text takes the row.
    auto* outer = static_cast<QHBoxLayout*>(row_->layout());
    auto* across = static_cast<QHBoxLayout*>(outer->itemAt(0)->layout());
    across->setStretchFactor(inline_, lineOpens ? 0 : 1);
    across->setStretchFactor(title_, !shortText && !lineOpens ? 1 : 0);
    outer->setStretch(0, lineOpens ? 0 : 1);
    outer->setStretch(outer->count() - 1, lineOpens ? 1 : 0);
    chevron_->setVisible(lineOpens);
    row_->setCursor(lineOpens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    detailText_->setText(detail_ ? stepQString(*detail_) : QString());
    panel_->setVisible(open_ && detail_.has_value());

    row_->setAccessibleName(stepQString(accessibilityLabel(status_, shownTitle, shortText)));
    row_->setAccessibleDescription(lineOpens
                                       ? stepQString(loc(open_ ? "Hides what this step produced"
                                                               : "Shows what this step produced"))
                                       : QString());
}

void StepLine::restyle() {
    const QFont rowFont = qFont(Typography::status());
    const Mark look = mark(status_, icon_);
    shownSymbol_ = Symbol::icon(look.symbol).isNull() ? std::string("circle") : look.symbol;
    const QColor tint = qColor(look.color);
    const qreal ratio = devicePixelRatioF();
    if (aligned_) {
        QPixmap tile(qRound(kIconColumn * ratio), qRound(kIconTile * ratio));
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = qColor(Palette::quietFill());
        fill.setAlphaF(fill.alphaF() * 0.4F);
        painter.setBrush(fill);
        const QRectF square((kIconColumn - kIconTile) / 2.0, 0, kIconTile, kIconTile);
        painter.drawRoundedRect(square, kTileRadius, kTileRadius);
        const int side = QFontMetrics(qFont(Typography::caption())).ascent();
        const QPixmap symbol = Symbol::pixmap(shownSymbol_, side, tint, ratio);
        painter.drawPixmap(
            QPointF(square.center().x() - side / 2.0, square.center().y() - side / 2.0), symbol);
        painter.end();
        iconView_->setPixmap(tile);
        iconView_->setFixedSize(kIconColumn, kIconTile);
    } else {
        const int side = QFontMetrics(rowFont).ascent();
        iconView_->setPixmap(Symbol::pixmap(shownSymbol_, side, tint, ratio));
        iconView_->setFixedSize(side, side);
    }

    title_->setFont(rowFont);
    const bool strong = status_ == TaskStep::Status::failed || aligned_;
    setTextColor(title_, qColor(strong ? Palette::primaryText() : Palette::secondaryText()));
    inline_->setFont(qFont(Typography::output()));
    setTextColor(inline_, qColor(Palette::secondaryText()));

    // The chevron turns a quarter clockwise as the panel opens.
    QFont chevronFont = qFont(Typography::caption());
    const int chevronSide = QFontMetrics(chevronFont).ascent();
    const QPixmap arrow =
        Symbol::pixmap("chevron.right", chevronSide, qColor(Palette::secondaryText()), ratio);
    QPixmap turned(arrow.size());
    turned.setDevicePixelRatio(ratio);
    turned.fill(Qt::transparent);
    {
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(chevronSide / 2.0, chevronSide / 2.0);
        painter.rotate(90 * turn_);
        painter.translate(-chevronSide / 2.0, -chevronSide / 2.0);
        painter.drawPixmap(0, 0, arrow);
    }
    chevron_->setPixmap(turned);
    chevron_->setFixedSize(chevronSide, chevronSide);

    detailText_->setFont(qFont(Typography::output()));
    setTextColor(detailText_, qColor(Palette::primaryText()));
    fitPanel();
}

void StepLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPanel();
}

// As tall as the detail, up to the panel's limit; the rest scrolls.
void StepLine::fitPanel() {
    if (!panel_->isVisibleTo(this)) {
        return;
    }
    const int indent = aligned_ ? kIndentAligned : kIndentBare;
    const int width = std::max(1, this->width() - indent);
    const int wanted = detailText_->heightForWidth(width);
    scroll_->setFixedHeight(std::min(kPanelMaxHeight, std::max(wanted, 1)));
}

}  // namespace tovin
