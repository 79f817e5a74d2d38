#include "TovinUI/Input/CommandField.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"
#include "TovinUI/Input/GrowingTextEdit.h"
#include "TovinUI/Input/MicIndicator.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString commandFieldText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The plain field: no frame or background, as high as its first four laid-out lines (wrapped
// ones counted), scrolling beyond; Return is the submit action whatever is held.
class CommandEdit final : public GrowingTextEdit {
  public:
    explicit CommandEdit(std::function<void()> submit) : submit_(std::move(submit)) {}

    void fitHeight() override {
        const Lines lines = firstLines(CommandField::mostLines);
        showScrollBar(lines.more);
        setFixedHeight(lines.count * fontMetrics().lineSpacing() +
                       2 * static_cast<int>(document()->documentMargin()) + 2);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            submit_();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

  private:
    std::function<void()> submit_;
};

}  // namespace

CommandField::CommandField(std::string placeholder, MicState mic, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setFixedWidth(static_cast<int>(Metrics::commandBarWidth));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);

    auto* mascot = new MascotTile(28, Palette::brand());
    field_ = new CommandEdit([this] { actions_.onSubmit(); });
    field_->setPlaceholderText(commandFieldText(placeholder));
    field_->setAccessibleName(commandFieldText(loc("Task")));
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_ && changed_) {
            changed_();
        }
    });
    mic_ = new MicButton(mic, actions_.onMic);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(16);
    row->addWidget(mascot, 0, Qt::AlignVCenter);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    if (actions_.onAttach) {
        auto* attach = new QToolButton;
        attach->setAutoRaise(true);
        attach->setCursor(Qt::PointingHandCursor);
        attach->setFocusPolicy(Qt::TabFocus);
        attach->setAccessibleName(commandFieldText(loc("Attach Files")));
        attach->setToolTip(commandFieldText(loc("Attach files or folders (Ctrl+O)")));
        attach_ = attach;
        connect(attach_, &QAbstractButton::clicked, this, [this] { actions_.onAttach(); });
        row->addWidget(attach_, 0, Qt::AlignVCenter);
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { actions_.onAttach(); });
    }
    row->addWidget(mic_, 0, Qt::AlignVCenter);
    followStyle(this, [this] { applyStyle(); });
}

void CommandField::applyStyle() {
    field_->setFont(qFont(Typography::commandInput()));
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Text, qColor(Palette::primaryText()));
    colours.setColor(QPalette::PlaceholderText, qColor(Palette::secondaryText()));
    field_->setPalette(colours);
    if (attach_ != nullptr) {
        const int side = std::max(8, static_cast<int>(std::lround(Typography::headline().size)));
        static_cast<QToolButton*>(attach_)->setIconSize(QSize(side, side));
        attach_->setIcon(QIcon(Symbol::pixmap("paperclip", side, qColor(Palette::secondaryText()),
                                              devicePixelRatioF())));
    }
    static_cast<CommandEdit*>(field_)->fitHeight();
    update();
}

std::string CommandField::text() const {
    return field_->toPlainText().toStdString();
}

void CommandField::setText(std::string text) {
    const QString shown = QString::fromStdString(text);
    if (shown == field_->toPlainText()) {
        return;
    }
    settingText_ = true;
    field_->setPlainText(shown);
    field_->moveCursor(QTextCursor::End);
    settingText_ = false;
}

void CommandField::setOnTextChanged(std::function<void()> changed) {
    changed_ = std::move(changed);
}

MicState CommandField::mic() const {
    return mic_->state();
}

void CommandField::setMic(MicState mic) {
    mic_->setState(mic);
}

void CommandField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void CommandField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    // Glass without a blur: the window background under the card surface.
    painter.fillPath(cardShape(frame, radius), qColor(Palette::windowBackground()));
    paintCardSurface(painter, frame, radius);
    paintContrastBorder(painter, frame, radius, appearanceInForce().increasedContrast);
}

}  // namespace tovin
