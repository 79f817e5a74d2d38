#include "TovinUI/Conversation/Composer.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Card.h"
#include "TovinUI/Input/GrowingTextEdit.h"
#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString composerText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr int composerControl = 28;

// The plain field: no frame or background of its own, one to `mostLines` lines high, then it
// scrolls. Return is the composer's; Shift+Return breaks the line.
class ComposerField final : public GrowingTextEdit {
  public:
    ComposerField(std::function<void()> submit, std::function<void()> shortcut)
        : submit_(std::move(submit)), shortcut_(std::move(shortcut)) {
        setViewportMargins(4, 0, 4, 0);
    }

    // As high as its first `mostLines` lines as laid out at its width, and at least as high as
    // the controls beside it, with a single line centred on them.
    void fitHeight() override {
        const Lines lines = firstLines(Composer::mostLines);
        showScrollBar(lines.more);
        const int natural = static_cast<int>(std::ceil(lines.height)) +
                            2 * static_cast<int>(document()->documentMargin()) + 2;
        const int padding = std::max(0, composerControl - natural);
        setViewportMargins(4, padding / 2, 4, padding - padding / 2);
        setFixedHeight(natural + padding);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (isReturn) {
            const Qt::KeyboardModifiers modifiers =
                event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
            if (modifiers == Qt::NoModifier) {
                submit_();
                event->accept();
                return;
            }
            if (modifiers == Qt::ShiftModifier) {
                insertPlainText(QStringLiteral("\n"));
                event->accept();
                return;
            }
            if (modifiers == Qt::ControlModifier) {
                shortcut_();
                event->accept();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(event);
    }

  private:
    std::function<void()> submit_;
    std::function<void()> shortcut_;
};

// The card: the window background in the rounded shape, the card surface over it and, under
// increased contrast, its outline.
class ComposerCard final : public QWidget {
  public:
    ComposerCard() {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
    }

    QSize sizeHint() const override {
        return QSize(static_cast<int>(Metrics::conversationWidth), layout()->sizeHint().height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect());
        painter.fillPath(cardShape(frame, Composer::radius), qColor(Palette::windowBackground()));
        paintCardSurface(painter, frame, Composer::radius);
        paintContrastBorder(painter, frame, Composer::radius,
                            appearanceInForce().increasedContrast);
    }
};

// A symbol in a 28-point frame that takes clicks only inside its circle: the send and stop
// buttons (on a filled circle) and the attach button (the symbol alone).
class ComposerRoundButton final : public QAbstractButton {
  public:
    enum class Look { filled, plain };

    ComposerRoundButton(std::string_view symbol, Look look) : symbol_(symbol), look_(look) {
        setFixedSize(composerControl, composerControl);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    // The fill's opacity; the symbol is always drawn in full.
    void setFillOpacity(double opacity) {
        fillOpacity_ = opacity;
        update();
    }
    double fillOpacity() const { return fillOpacity_; }
    void setSymbolSize(int size) {
        symbolSize_ = size;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor tint = qColor(Palette::primaryText());
        if (look_ == Look::filled) {
            QColor fill = qColor(Palette::personBubble());
            fill.setAlphaF(static_cast<float>(fill.alphaF() * fillOpacity_));
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawEllipse(circle);
            tint = qColor(Palette::personBubbleText());
        }
        if (hasFocus()) {
            painter.setPen(QPen(qColor(Palette::accent()), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        const int side = std::min(symbolSize_, composerControl);
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                           Symbol::pixmap(symbol_, side, tint, devicePixelRatioF()));
    }

    bool hitButton(const QPoint& position) const override {
        const QPointF offset = QPointF(position) + QPointF(0.5, 0.5) - QRectF(rect()).center();
        const double radius = composerControl / 2.0;
        return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
    }

  private:
    std::string_view symbol_;
    Look look_;
    double fillOpacity_ = 1;
    int symbolSize_ = 14;
};

// Dictation's handle: it follows the composer while it lives.
class ComposerTextHandle final : public FieldText {
  public:
    explicit ComposerTextHandle(Composer* composer) : composer_(composer) {}
    std::string text() const override { return composer_ ? composer_->text() : std::string(); }
    void setText(std::string text) override {
        if (composer_) {
            composer_->setText(std::move(text));
        }
    }

  private:
    QPointer<Composer> composer_;
};

// The symbol size of a font token: its pixel size, as a symbol stands in for a letter.
int composerSymbolSize(const FontToken& token) {
    return std::max(8, static_cast<int>(std::lround(token.size)));
}

}  // namespace

Composer::Composer(std::string placeholder, MicState mic, Actions actions, QWidget* gauge,
                   QWidget* accessory, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), accessory_(accessory) {
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const QString shownPlaceholder = composerText(loc(placeholder));
    auto* field = new ComposerField([this] { sendIfPossible(); },
                                    [this] {
                                        if (!send_->isHidden() && send_->isEnabled()) {
                                            sendIfPossible();
                                        }
                                    });
    field_ = field;
    field_->setPlaceholderText(shownPlaceholder);
    field_->setAccessibleName(shownPlaceholder);
    mic_ = new MicButton(mic, actions_.onMic);

    auto* send = new ComposerRoundButton("arrow.up", ComposerRoundButton::Look::filled);
    send->setAccessibleName(composerText(loc("Send")));
    send->setToolTip(composerText(loc("Send (Ctrl+Return)")));
    send_ = send;
    auto* stop = new ComposerRoundButton("stop.fill", ComposerRoundButton::Look::filled);
    stop->setAccessibleName(composerText(loc("Stop")));
    stop->setToolTip(composerText(loc("Stop this task (Ctrl+.)")));
    stop_ = stop;
    connect(send_, &QAbstractButton::clicked, this, [this] { sendIfPossible(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onStop) {
            actions_.onStop();
        }
    });

    card_ = new ComposerCard;
    if (compact()) {
        auto* row = new QHBoxLayout(card_);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        row->addWidget(field_, 1, Qt::AlignBottom);
        if (gauge != nullptr) {
            row->addWidget(gauge, 0, Qt::AlignBottom);
        }
        mic_->setFixedHeight(composerControl);
        row->addWidget(mic_, 0, Qt::AlignBottom);
        row->addWidget(send_, 0, Qt::AlignBottom);
        row->addWidget(stop_, 0, Qt::AlignBottom);
        if (accessory_ != nullptr) {
            // Built by the caller, not shown in one row; kept so that it goes with the composer.
            accessory_->setParent(this);
            accessory_->hide();
        }
    } else {
        auto* column = new QVBoxLayout(card_);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        column->addWidget(field_);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        lowerRow_ = row;
        if (accessory_ != nullptr) {
            row->addWidget(accessory_, 0, Qt::AlignVCenter);
        }
        auto* attach = new ComposerRoundButton("plus", ComposerRoundButton::Look::plain);
        attach->setAccessibleName(composerText(loc("Attach Files")));
        attach->setToolTip(composerText(loc("Attach files")));
        attach_ = attach;
        connect(attach_, &QAbstractButton::clicked, this, [this] { actions_.onAttach(); });
        row->addWidget(attach_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        if (gauge != nullptr) {
            row->addWidget(gauge, 0, Qt::AlignVCenter);
        }
        row->addWidget(mic_, 0, Qt::AlignVCenter);
        row->addWidget(send_, 0, Qt::AlignVCenter);
        row->addWidget(stop_, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 8, 24, 16);
    outer->addWidget(card_, 0, Qt::AlignHCenter);

    // Ctrl+Return from anywhere in the composer; Return and Shift+Return are the field's.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (!send_->isHidden() && send_->isEnabled()) {
            sendIfPossible();
        }
    });
    auto* enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    enterShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterShortcut, &QShortcut::activated, shortcut, &QShortcut::activated);

    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        if (textChanged_) {
            textChanged_();
        }
    });
    followStyle(this, [this] { applyStyle(); });
    refresh();
}

void Composer::setAccessory(QWidget* accessory) {
    delete accessory_;
    accessory_ = accessory;
    if (accessory_ == nullptr) {
        return;
    }
    if (lowerRow_ == nullptr) {
        accessory_->setParent(this);
        accessory_->hide();
        return;
    }
    lowerRow_->insertWidget(0, accessory_, 0, Qt::AlignVCenter);
}

bool Composer::canSend(std::string_view text) {
    return !text::trimWhitespaceAndNewlines(text).empty();
}

std::string Composer::text() const {
    // The document's own text: no-break spaces stay as typed; its paragraph and line separators
    // are the line breaks.
    QString raw = field_->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw.toStdString();
}

void Composer::setText(std::string text) {
    const QString shown = QString::fromStdString(text);
    if (shown == QString::fromStdString(this->text())) {
        return;
    }
    field_->setPlainText(shown);
    field_->moveCursor(QTextCursor::End);
}

void Composer::setOnTextChanged(std::function<void()> changed) {
    textChanged_ = std::move(changed);
}

std::shared_ptr<FieldText> Composer::sharedText() {
    return std::make_shared<ComposerTextHandle>(this);
}

MicState Composer::mic() const {
    return mic_->state();
}

void Composer::setMic(MicState mic) {
    mic_->setState(mic);
}

double Composer::sendOpacity() const {
    return static_cast<const ComposerRoundButton*>(send_)->fillOpacity();
}

void Composer::sendIfPossible() {
    if (canSend()) {
        actions_.onSend();
    }
}

void Composer::refresh() {
    const bool sendable = canSend();
    const bool stopping = actions_.onStop && !sendable;
    // Hide before show, so the slot never holds both for a moment.
    (stopping ? send_ : stop_)->setVisible(false);
    (stopping ? stop_ : send_)->setVisible(true);
    send_->setEnabled(sendable);
    static_cast<ComposerRoundButton*>(send_)->setFillOpacity(sendable ? 1.0 : 0.25);
}

void Composer::applyStyle() {
    QPalette page = palette();
    page.setColor(QPalette::Window, qColor(Palette::windowBackground()));
    setPalette(page);
    field_->setFont(qFont(Typography::body()));
    QPalette text = field_->palette();
    text.setColor(QPalette::Base, Qt::transparent);
    text.setColor(QPalette::Text, qColor(Palette::primaryText()));
    text.setColor(QPalette::PlaceholderText, qColor(Palette::secondaryText()));
    field_->setPalette(text);
    static_cast<ComposerRoundButton*>(send_)->setSymbolSize(
        composerSymbolSize(Typography::headline()));
    static_cast<ComposerRoundButton*>(stop_)->setSymbolSize(
        composerSymbolSize(Typography::caption()));
    if (attach_ != nullptr) {
        static_cast<ComposerRoundButton*>(attach_)->setSymbolSize(
            composerSymbolSize(Typography::headline()));
    }
    static_cast<ComposerField*>(field_)->fitHeight();
    card_->update();
}

}  // namespace tovin
