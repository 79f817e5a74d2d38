#include "TovinUI/Conversation/MessageBubble.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/CopyButton.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr double kBubbleRadius = 16;
constexpr int kBarHeight = 24;
// The bar sits under the bubble's trailing corner, this far below it: never over the text.
constexpr int kBarGap = 2;
constexpr int kBarButton = 24;

// The rounded fill behind a message.
class BubbleFrame final : public QWidget {
  public:
    explicit BubbleFrame(bool person) : person_(person) {
        followStyle(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(person_ ? Palette::personBubble() : Palette::bubble()));
        painter.drawRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
    }

  private:
    bool person_;
};

// The hover bar's capsule: the window's background, slightly see-through, with a hairline.
class BarCapsule final : public QWidget {
  public:
    BarCapsule() {
        setAttribute(Qt::WA_TranslucentBackground);
        followStyle(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = qColor(Palette::windowBackground());
        fill.setAlphaF(0.92f);
        painter.setBrush(fill);
        painter.setPen(QPen(qColor(Palette::separator()), 1));
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    }
};

QToolButton* barButton(const char* title, const char* symbol, const char* help,
                       std::function<void()> action) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(kBarButton, kBarButton);
    button->setText(QString::fromStdString(loc(title)));
    button->setAccessibleName(QString::fromStdString(loc(title)));
    button->setToolTip(QString::fromStdString(loc(help)));
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    followStyle(button, [button, symbol] {
        const int side = std::max(
            12, static_cast<int>(std::lround(qFont(Typography::caption()).pixelSize() * 1.2)));
        button->setIcon(Symbol::tintedIcon(symbol, side, qColor(Palette::secondaryText()),
                                           button->devicePixelRatioF()));
    });
    return button;
}

// The bubble's one accessibility element, with its named actions.
class BubbleAccessible final : public QAccessibleWidget {
  public:
    explicit BubbleAccessible(MessageBubble* bubble)
        : QAccessibleWidget(bubble, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override {
        const auto* bubble = static_cast<const MessageBubble*>(widget());
        if (kind == QAccessible::Name) {
            return bubble->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
    // One element that combines its content: the label reads the whole message.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override {
        return static_cast<const MessageBubble*>(widget())->accessibilityActions();
    }
    void doAction(const QString& name) override {
        static_cast<MessageBubble*>(widget())->performAccessibilityAction(name);
    }
};

QAccessibleInterface* bubbleAccessibility(const QString&, QObject* object) {
    if (auto* bubble = dynamic_cast<MessageBubble*>(object)) {
        return new BubbleAccessible(bubble);
    }
    return nullptr;
}

}  // namespace

MessageBubble::MessageBubble(std::string text, Sender from, bool failed, bool streaming,
                             std::int64_t lead, std::optional<Date> date,
                             std::function<void()> edit, std::function<void()> retry,
                             QWidget* parent)
    : QWidget(parent),
      text_(std::make_shared<const std::string>(std::move(text))),
      sender_(from),
      failed_(failed),
      streaming_(streaming),
      lead_(lead),
      date_(date),
      edit_(std::move(edit)),
      retry_(std::move(retry)) {
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(&bubbleAccessibility);
        return true;
    }();
    (void)accessibilityInstalled;

    const bool person = sender_ == Sender::person;
    auto* row = new QHBoxLayout(this);
    // Room below the bubble for the hover bar, kept whether it shows or not, so that nothing
    // moves as the pointer comes and goes.
    row->setContentsMargins(0, 0, 0, kBarHeight + kBarGap);
    row->setSpacing(Spacing::half);
    auto* space = new QSpacerItem(static_cast<int>(Metrics::bubbleInset), 0,
                                  QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);

    bubble_ = new BubbleFrame(person);
    // As wide as its content asks, never wider: the flexible space beside it takes the rest.
    bubble_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    bubble_->installEventFilter(this);
    auto* inside = new QHBoxLayout(bubble_);
    inside->setContentsMargins(Spacing::m, 12, Spacing::m, 12);
    inside->setSpacing(Spacing::half);
    if (failed_) {
        auto* mark = new QLabel;
        mark->setAccessibleName(QString());
        followStyle(mark, [mark] {
            const int side = std::max(12, qFont(Typography::message()).pixelSize());
            mark->setPixmap(Symbol::pixmap("exclamationmark.circle", side,
                                           qColor(Palette::failed()), mark->devicePixelRatioF()));
        });
        failedMark_ = mark;
        inside->addWidget(mark, 0, Qt::AlignTop);
    }
    if (person) {
        auto* words = new LinkText(LinkText::Options{false, false});
        personText_ = words;
        inside->addWidget(words);
    } else {
        markdown_ = new MarkdownView;
        inside->addWidget(markdown_);
    }
    followStyle(bubble_, [this, person] {
        bubble_->setFont(qFont(Typography::message()));
        setTextColor(bubble_,
                     qColor(person ? Palette::personBubbleText() : Palette::primaryText()));
    });

    if (person) {
        row->addSpacerItem(space);
        row->addWidget(bubble_, 0, Qt::AlignBottom);
    } else {
        row->addWidget(bubble_, 0, Qt::AlignBottom);
        row->addSpacerItem(space);
    }

    auto* bar = new BarCapsule;
    bar->setParent(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(2, 0, 2, 0);
    barRow->setSpacing(Spacing::half);
    if (date_) {
        when_ = new QLabel;
        when_->setContentsMargins(Spacing::s, 0, 0, 0);
        when_->setToolTip(
            QString::fromStdString(text::DateText::current().abbreviatedDateAndTime(*date_)));
        followStyle(when_, [this] {
            when_->setFont(qFont(Typography::caption()));
            setTextColor(when_, qColor(Palette::secondaryText()));
        });
        barRow->addWidget(when_);
    }
    copyButton_ = new CopyButton(
        [this] {
            if (whole_) {
                if (const std::shared_ptr<const std::string> whole = whole_()) {
                    return *whole;
                }
            }
            return *text_;
        },
        false);
    copyButton_->setFixedSize(kBarButton, kBarButton);
    copyButton_->setToolTip(QString::fromStdString(loc("Copy text")));
    copyButton_->setOnChange([this] { refreshBar(); });
    barRow->addWidget(copyButton_);
    if (edit_) {
        barRow->addWidget(barButton("Edit", "pencil", "Change and send again", edit_));
    }
    if (retry_) {
        barRow->addWidget(
            barButton("Try Again", "arrow.clockwise", "Run the request again", retry_));
    }
    bar->setFixedHeight(kBarHeight);
    bar_ = bar;

    render();
}

void MessageBubble::setText(std::string text, bool streaming, std::int64_t lead) {
    text_ = std::make_shared<const std::string>(std::move(text));
    whole_ = nullptr;
    streaming_ = streaming;
    lead_ = lead;
    render();
}

void MessageBubble::setBeginning(std::string beginning, MarkdownView::WholeText whole) {
    text_ = std::make_shared<const std::string>(std::move(beginning));
    whole_ = std::move(whole);
    streaming_ = false;
    lead_ = MarkdownView::notStreaming;
    render();
}

void MessageBubble::render() {
    Trace::count("MessageBubble");
    // What shows is what is read out: of a reply too long to show, its beginning.
    setAccessibleName(QString::fromStdString(
        accessibilityLabel(MarkdownView::shownPart(*text_), sender_, failed_)));
    if (markdown_ != nullptr && whole_) {
        markdown_->setBeginning(*text_, whole_);
    } else if (markdown_ != nullptr) {
        markdown_->setText(text_, streaming_, lead_);
    } else if (personText_ != nullptr) {
        personText_->setRuns({InlineRun{std::string(MarkdownView::shownPart(*text_))}});
    }
    refreshBar();
}

bool MessageBubble::copied() const {
    return copyButton_->copied();
}

void MessageBubble::copy() {
    copyButton_->copy();
}

bool MessageBubble::barVisible(bool hovering, bool copied, bool streaming) {
    return (hovering || copied) && !streaming;
}

bool MessageBubble::barShown() const {
    return !bar_->isHidden();
}

std::string MessageBubble::accessibilityLabel(std::string_view text, Sender sender, bool failed) {
    if (sender == Sender::person) {
        return "You: " + std::string(text);
    }
    if (failed) {
        return "Didn\u2019t work: " + std::string(text);
    }
    return std::string(text);
}

QStringList MessageBubble::accessibilityActions() const {
    return {QString::fromStdString(loc("Copy")), QString::fromStdString(loc("Edit")),
            QString::fromStdString(loc("Try Again"))};
}

void MessageBubble::performAccessibilityAction(const QString& name) {
    if (name == QString::fromStdString(loc("Copy"))) {
        copy();
    } else if (name == QString::fromStdString(loc("Edit"))) {
        if (edit_) {
            edit_();
        }
    } else if (name == QString::fromStdString(loc("Try Again"))) {
        if (retry_) {
            retry_();
        }
    }
}

void MessageBubble::refreshBar() {
    const bool visible = barVisible(hovering_, copied(), streaming_);
    if (visible && when_ != nullptr && date_) {
        // Written when shown, so that "5 minutes ago" is never stale.
        when_->setText(
            QString::fromStdString(text::DateText::current().relative(*date_, Date::now())));
    }
    bar_->setVisible(visible);
    if (visible) {
        bar_->adjustSize();
        placeBar();
        bar_->raise();
    }
}

void MessageBubble::placeBar() {
    const QRect frame = bubble_->geometry();
    const QSize size = bar_->sizeHint();
    bar_->setGeometry(std::max(0, frame.right() + 1 - size.width()), frame.bottom() + 1 + kBarGap,
                      size.width(), size.height());
}

void MessageBubble::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovering_ = true;
    refreshBar();
}

void MessageBubble::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovering_ = false;
    refreshBar();
}

void MessageBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

bool MessageBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bubble_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeBar();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tovin
