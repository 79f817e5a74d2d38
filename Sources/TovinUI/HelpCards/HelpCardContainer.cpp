#include "TovinUI/HelpCards/HelpCardContainer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {

HelpCardContainer::HelpCardContainer(std::string symbol, std::string title, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    const int padding = static_cast<int>(Spacing::m);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(static_cast<int>(Spacing::m));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    icon_ = new QLabel;
    icon_->setAccessibleName(QString());
    titleRow->addWidget(icon_, 0, Qt::AlignVCenter);
    const QString shownTitle = QString::fromStdString(loc(title));
    title_ = new QLabel(shownTitle);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    titleRow->addWidget(title_, 1, Qt::AlignVCenter);
    column_->addLayout(titleRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, Radius::card));
    setAccessibleName(shownTitle);

    followStyle(this, [this] {
        const QFont headline = qFont(Typography::headline());
        title_->setFont(headline);
        setTextColor(title_, qColor(Palette::primaryText()));
        icon_->setPixmap(Symbol::pixmap(symbol_, QFontMetrics(headline).ascent(),
                                        qColor(Palette::needsYou()), devicePixelRatioF()));
    });
}

void HelpCardContainer::addContent(QWidget* item) {
    column_->addWidget(item);
}

QFrame* helpCardDivider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    followStyle(line, [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, qColor(Palette::separator()));
        line->setPalette(palette);
    });
    return line;
}

void makeProminent(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
    followStyle(button, [button] {
        const QColor accent = qColor(Palette::accent());
        const QColor text = qColor(Palette::onAccent());
        QColor faded = accent;
        faded.setAlphaF(0.35F);
        QColor fadedText = text;
        fadedText.setAlphaF(0.7F);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 6px; padding: 5px 14px; }"
                           "QPushButton:pressed { background: %3; }"
                           "QPushButton:disabled { background: %4; color: %5; }")
                .arg(accent.name(QColor::HexArgb), text.name(QColor::HexArgb),
                     accent.darker(115).name(QColor::HexArgb), faded.name(QColor::HexArgb),
                     fadedText.name(QColor::HexArgb)));
        button->setFont(qFont(Typography::body()));
    });
}

void makeBordered(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
    followStyle(button, [button] {
        QColor fill = qColor(Palette::quietFill());
        const QColor text = qColor(Palette::primaryText());
        QColor pressed = qColor(Palette::separator());
        QColor fadedText = text;
        fadedText.setAlphaF(0.4F);
        const bool contrast = appearanceInForce().increasedContrast;
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: %3;"
                           " border-radius: 6px; padding: 5px 14px; }"
                           "QPushButton:pressed { background: %4; }"
                           "QPushButton:disabled { color: %5; }")
                .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb),
                     contrast ? QStringLiteral("1px solid ") + text.name(QColor::HexArgb)
                              : QStringLiteral("none"),
                     pressed.name(QColor::HexArgb), fadedText.name(QColor::HexArgb)));
        button->setFont(qFont(Typography::body()));
    });
}

namespace {

class HelpCardSpinner final : public QWidget {
  public:
    HelpCardSpinner() {
        setFixedSize(14, 14);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        followStyle(this, [this] { update(); });
    }

  protected:
    void showEvent(QShowEvent*) override {
        if (!appearanceInForce().reduceMotion) {
            timer_.start();
        }
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor track = qColor(Palette::secondaryText());
        track.setAlphaF(track.alphaF() * 0.25F);
        painter.setPen(QPen(track, 2));
        painter.drawEllipse(ring);
        painter.setPen(QPen(qColor(Palette::secondaryText()), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, (90 - angle_) * 16, -100 * 16);
    }

  private:
    QTimer timer_;
    int angle_ = 0;
};

}  // namespace

QWidget* workingSpinner() {
    return new HelpCardSpinner;
}

void onKeyInside(QWidget* card, int key, std::function<void()> action) {
    auto* shortcut = new QShortcut(QKeySequence(key), card);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, card,
                     [action = std::move(action)] { action(); });
}

void pressOnReturn(QWidget* card, QAbstractButton* button) {
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        onKeyInside(card, key, [card, button] {
            // A Return on another button of the card that has the focus ("Not Now", a decline)
            // presses that one, as on any button of the desktop, never the primary one.
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            QAbstractButton* pressed =
                focused != nullptr && focused != button && card->isAncestorOf(focused) ? focused
                                                                                       : button;
            if (pressed->isEnabled() && pressed->isVisible()) {
                pressed->click();
            }
        });
    }
}

}  // namespace tovin
