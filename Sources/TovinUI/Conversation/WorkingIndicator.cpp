#include "TovinUI/Conversation/WorkingIndicator.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <limits>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Conversation/Shimmer.h"
#include "TovinUI/Conversation/TovinAvatar.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextLine.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

constexpr std::chrono::seconds kWorkingTick{1};
constexpr double kWorkingAvatar = 28;
constexpr int kThinkingMaxHeight = 220;
constexpr int kThinkingPadding = 12;
constexpr double kThinkingRadius = 8;
constexpr int kThinkingIndent = 36;
constexpr const char* kMiddleDot = " \u00B7 ";

bool presentText(const std::optional<std::string>& text) {
    return text && !text->empty();
}

QString workingQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

std::string WorkingIndicator::elapsedText(Date since, Date now) {
    const double interval = std::trunc(now.secondsSince(since));
    // Beyond any real run, but kept inside the integer's range.
    const double capped = std::min(interval, 1e15);
    const auto seconds = capped > 0 ? static_cast<long long>(capped) : 0LL;
    if (seconds <= 59) {
        return std::to_string(seconds) + " s";
    }
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string WorkingIndicator::line(const std::optional<std::string>& status,
                                   const std::optional<std::string>& assistant,
                                   const std::optional<Date>& since, Date now) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        if (!text.empty()) {
            text += kMiddleDot;
        }
        text += part;
    };
    if (presentText(status)) {
        add(loc(*status));
    }
    if (presentText(assistant)) {
        add(*assistant);
    }
    if (since) {
        add(elapsedText(*since, now));
    }
    return text;
}

std::string WorkingIndicator::accessibilityLabel(const std::optional<std::string>& assistant,
                                                 const std::optional<std::string>& status) {
    std::string label = "Tovin is working";
    if (presentText(assistant)) {
        label += ", with " + *assistant;
    }
    if (presentText(status)) {
        label += ", " + *status;
    }
    return label;
}

std::string WorkingIndicator::headline(const std::optional<std::string>& step) {
    return step ? *step : loc("Tovin is working");
}

bool WorkingIndicator::hasThinking(const std::optional<std::string>& thinking) {
    return presentText(thinking);
}

bool WorkingIndicator::evenDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - zero) > 1e-6) {
            return false;
        }
    }
    return true;
}

QFont WorkingIndicator::elapsedFont() {
    const QFont status = qFont(Typography::status());
    if (evenDigits(status)) {
        return status;
    }
    FontToken token = Typography::status();
    token.monospaced = true;
    return qFont(token);
}

// The header: avatar, headline and status line, read as one element.
class WorkingIndicator::Header final : public QWidget, public AccessibleElement {
  public:
    explicit Header(QWidget* parent) : QWidget(parent) { installAccessibleElements(); }
};

// The status line with its chevron, shimmering; a button only while there is thinking to show.
class WorkingIndicator::StatusButton final : public QWidget {
  public:
    explicit StatusButton(WorkingIndicator* owner) : QWidget(owner), owner_(owner) {
        shimmer_ = new Shimmer(this, true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    Shimmer* shimmer() const { return shimmer_; }

    // The line's text now, and whether a chevron follows it.
    QString text() const {
        return workingQString(
            line(owner_->status_, owner_->assistant_, owner_->since_, owner_->now_()));
    }
    QString chevron() const {
        if (!hasThinking(owner_->thinking_)) {
            return {};
        }
        return owner_->expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(qFont(Typography::status()));
        const QFontMetrics digits(elapsedFont());
        const int chevronSide = QFontMetrics(qFont(Typography::caption())).ascent();
        return QSize(metrics.horizontalAdvance(text()) + 4 + chevronSide + 2,
                     std::max(metrics.height(), digits.height()));
    }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            owner_->toggle();
        }
        QWidget::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        shimmer_->draw(painter, rect(), [this](QPainter& on) { drawContent(on); });
    }

  private:
    void drawContent(QPainter& painter) const {
        const QFont statusFont = qFont(Typography::status());
        const QColor ink = qColor(Palette::secondaryText());
        const Date now = owner_->now_();
        const std::string whole = line(owner_->status_, owner_->assistant_, owner_->since_, now);
        const std::string elapsed =
            owner_->since_ ? elapsedText(*owner_->since_, now) : std::string();
        const QString lead = workingQString(whole.substr(0, whole.size() - elapsed.size()));
        const QString time = workingQString(elapsed);
        painter.setPen(ink);
        const int chevronSide = QFontMetrics(qFont(Typography::caption())).ascent();
        const QString mark = chevron();
        const int textRight = width() - (mark.isEmpty() ? 0 : chevronSide + 4);
        const QFontMetrics leadMetrics(statusFont);
        const QFont digits = elapsedFont();
        const QFontMetrics timeMetrics(digits);
        const int baseline = (height() + leadMetrics.ascent() - leadMetrics.descent()) / 2;
        painter.setFont(statusFont);
        const QString shownLead = leadMetrics.elidedText(
            lead, Qt::ElideRight, std::max(0, textRight - timeMetrics.horizontalAdvance(time)));
        painter.drawText(QPoint(0, baseline), shownLead);
        int x = leadMetrics.horizontalAdvance(shownLead);
        painter.setFont(digits);
        painter.drawText(QPoint(x, baseline), time);
        x += timeMetrics.horizontalAdvance(time);
        if (!mark.isEmpty()) {
            const QPixmap symbol =
                Symbol::pixmap(mark.toStdString(), chevronSide, ink, devicePixelRatioF());
            painter.drawPixmap(QPoint(x + 4, (height() - chevronSide) / 2), symbol);
        }
    }

    WorkingIndicator* owner_;
    Shimmer* shimmer_;
};

WorkingIndicator::WorkingIndicator(std::optional<std::string> status, std::optional<Date> since,
                                   std::optional<std::string> assistant,
                                   std::optional<std::string> step,
                                   std::optional<std::string> thinking, std::function<Date()> now,
                                   QWidget* parent)
    : QWidget(parent),
      status_(std::move(status)),
      since_(since),
      assistant_(std::move(assistant)),
      step_(std::move(step)),
      thinking_(std::move(thinking)),
      now_(std::move(now)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Spacing::s));

    header_ = new Header(this);
    auto* across = new QHBoxLayout(header_);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(static_cast<int>(Spacing::s));
    avatar_ = new TovinAvatar(kWorkingAvatar, true, header_);
    across->addWidget(avatar_, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setContentsMargins(0, 0, 0, 0);
    words->setSpacing(0);
    headline_ = new TextLine(workingQString(headline(step_)));
    headline_->setFades(true);
    headline_->setFadeMotion(Motion::quick());
    words->addWidget(headline_);
    button_ = new StatusButton(this);
    button_->setParent(header_);
    words->addWidget(button_);
    across->addLayout(words, 1);
    column->addWidget(header_);

    panel_ = new QWidget(this);
    auto* indent = new QHBoxLayout(panel_);
    indent->setContentsMargins(kThinkingIndent, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    thinkingContent_ = new QWidget;
    thinkingContent_->setAutoFillBackground(false);
    thinkingText_ = new QLabel(thinkingContent_);
    thinkingText_->setTextFormat(Qt::PlainText);
    thinkingText_->setWordWrap(true);
    thinkingText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    thinkingText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    thinkingText_->setContentsMargins(kThinkingPadding, kThinkingPadding, kThinkingPadding,
                                      kThinkingPadding);
    scroll_->setWidget(thinkingContent_);
    // The scroll area paints its content's background unless told not to; the card shows through.
    thinkingContent_->setAutoFillBackground(false);
    indent->addWidget(card(scroll_, kThinkingRadius));
    column->addWidget(panel_);

    apply(true);
    followStyle(this, [this] {
        headline_->setFont(qFont(Typography::headline()));
        setTextColor(headline_, qColor(Palette::primaryText()));
        thinkingText_->setFont(qFont(Typography::body()));
        setTextColor(thinkingText_, qColor(Palette::secondaryText()));
        button_->updateGeometry();
        button_->update();
        fitThinking(false);
    });
}

WorkingIndicator::~WorkingIndicator() = default;

void WorkingIndicator::setValues(std::optional<std::string> status, std::optional<Date> since,
                                 std::optional<std::string> assistant,
                                 std::optional<std::string> step,
                                 std::optional<std::string> thinking) {
    const bool thinkingChanged = thinking != thinking_;
    status_ = std::move(status);
    since_ = since;
    assistant_ = std::move(assistant);
    step_ = std::move(step);
    thinking_ = std::move(thinking);
    apply(thinkingChanged);
}

void WorkingIndicator::toggle() {
    if (!hasThinking(thinking_)) {
        return;
    }
    // The panel opens at the top of the text; only new thinking moves it to the end.
    expanded_ = !expanded_;
    apply(false);
}

QString WorkingIndicator::statusLine() const {
    return button_->text();
}

QWidget* WorkingIndicator::header() const {
    return header_;
}

QWidget* WorkingIndicator::statusButton() const {
    return button_;
}

Shimmer* WorkingIndicator::shimmer() const {
    return button_->shimmer();
}

QString WorkingIndicator::chevronName() const {
    return button_->chevron();
}

void WorkingIndicator::apply(bool thinkingChanged) {
    headline_->setText(workingQString(headline(step_)));
    const bool thinks = hasThinking(thinking_);
    button_->setAttribute(Qt::WA_TransparentForMouseEvents, !thinks);
    button_->setCursor(thinks ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button_->setToolTip(thinks ? workingQString(loc(expanded_ ? "Hide thinking" : "Show thinking"))
                               : QString());
    button_->updateGeometry();
    button_->update();
    header_->setAccessibleName(workingQString(accessibilityLabel(assistant_, status_)));

    const bool shows = expanded_ && thinks;
    if (thinkingChanged || !shows) {
        thinkingText_->setText(thinks ? workingQString(*thinking_) : QString());
    }
    panel_->setVisible(shows);
    if (shows) {
        fitThinking(thinkingChanged);
    }
}

void WorkingIndicator::fitThinking(bool toEnd) {
    if (!panel_->isVisibleTo(this)) {
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int width = std::max(1, this->width() - kThinkingIndent);
    const int textHeight = thinkingText_->heightForWidth(width);
    // The text, then a one-point marker of the newest words.
    const int height = textHeight + 1;
    thinkingText_->setGeometry(0, 0, width, textHeight);
    thinkingContent_->resize(width, height);
    const int shown = std::min(kThinkingMaxHeight, height);
    scroll_->setFixedHeight(shown);
    scroll_->viewport()->resize(scroll_->viewport()->width(), shown);
    if (toEnd || (atEnd && bar->value() > 0)) {
        bar->setRange(0, std::max(0, height - shown));
        bar->setValue(bar->maximum());
    }
}

void WorkingIndicator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitThinking(false);
}

void WorkingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ++generation_;
    if (viewExecutor() != nullptr) {
        const unsigned generation = generation_;
        QPointer<WorkingIndicator> self(this);
        viewExecutor()->postAfter(kWorkingTick, [self, generation] {
            if (self) {
                self->tick(generation);
            }
        });
    }
}

void WorkingIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++generation_;
}

// Only the status line is drawn again each second.
void WorkingIndicator::tick(unsigned generation) {
    if (generation != generation_ || viewExecutor() == nullptr) {
        return;
    }
    button_->updateGeometry();
    button_->update();
    QPointer<WorkingIndicator> self(this);
    viewExecutor()->postAfter(kWorkingTick, [self, generation] {
        if (self) {
            self->tick(generation);
        }
    });
}

}  // namespace tovin
