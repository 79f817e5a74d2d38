#include "TovinUI/Input/AttachmentChips.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

QString chipText(const std::string& text) {
    return QString::fromStdString(text);
}

// One attached file: a capsule on the secondary background, with a menu of its own.
class AttachmentChip final : public QWidget {
  public:
    AttachmentChip(Url file, std::function<void()> remove)
        : file_(std::move(file)), remove_(std::move(remove)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::quietFill()));
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        menu.addAction(chipText(loc("Show in Folder")),
                       [path = file_.filePath()] { ExternalOpen::reveal({path}); });
        menu.addAction(chipText(loc("Remove")), [remove = remove_] { remove(); });
        menu.exec(event->globalPos());
    }

  private:
    Url file_;
    std::function<void()> remove_;
};

}  // namespace

AttachmentChips::AttachmentChips(Change onChange, QWidget* parent)
    : QScrollArea(parent), onChange_(std::move(onChange)), row_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    chips_ = new QHBoxLayout(row_);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(8);
    chips_->addStretch(1);
    setWidget(row_);
    followStyle(this, [this] { rebuild(); });
}

void AttachmentChips::setItems(std::vector<Url> items) {
    if (items == items_) {
        return;
    }
    items_ = std::move(items);
    rebuild();
}

void AttachmentChips::remove(const Url& file) {
    std::vector<Url> kept = items_;
    std::erase(kept, file);
    setItems(kept);
    if (onChange_) {
        onChange_(items_);
    }
}

std::string AttachmentChips::accessibilityText(const std::vector<Url>& items) {
    std::string text = loc("Attached: ");
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i].lastPathComponent();
    }
    return text;
}

std::string AttachmentChips::help(const Url& file) {
    return abbreviatingHome(file.filePath());
}

QWidget* AttachmentChips::chip(const Url& file) {
    auto* chip = new AttachmentChip(file, [this, file] { remove(file); });
    chip->setFont(qFont(Typography::caption()));
    chip->setToolTip(chipText(help(file)));
    auto* content = new QHBoxLayout(chip);
    content->setContentsMargins(8, 4, 8, 4);
    content->setSpacing(4);
    content->addWidget(new FileIcon(file, 16), 0, Qt::AlignVCenter);
    const std::string name = file.lastPathComponent();
    auto* label = new QLabel(chipText(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(chip->font());
    setTextColor(label, qColor(Palette::primaryText()));
    content->addWidget(label, 0, Qt::AlignVCenter);
    auto* removeButton = new QToolButton;
    removeButton->setAutoRaise(true);
    removeButton->setCursor(Qt::PointingHandCursor);
    const int side = QFontMetrics(chip->font()).height();
    removeButton->setIcon(Symbol::pixmap("xmark.circle.fill", side,
                                         qColor(Palette::secondaryText()), devicePixelRatioF()));
    removeButton->setIconSize(QSize(side, side));
    removeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    removeButton->setAccessibleName(chipText(loc("Remove ") + name));
    connect(removeButton, &QToolButton::clicked, this, [this, file] { remove(file); });
    content->addWidget(removeButton, 0, Qt::AlignVCenter);
    return chip;
}

void AttachmentChips::rebuild() {
    while (chips_->count() > 1) {
        QLayoutItem* item = chips_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // A chip may be rebuilt from its own button's click: it goes once that click is done.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QWidget* made = chip(items_[i]);
        chips_->insertWidget(static_cast<int>(i), made);
        // Shown now, not on the layout's later turn: the row's height is read right after this,
        // by layouts that would otherwise keep the height of an empty row.
        made->show();
    }
    setAccessibleName(chipText(accessibilityText(items_)));
    followItems();
    updateGeometry();
}

void AttachmentChips::followItems() {
    // Hidden while empty. A row that is not placed yet is not shown as a window of its own: it
    // follows its items once it has a parent.
    if (items_.empty()) {
        hide();
    } else if (!isWindow()) {
        show();
    }
}

bool AttachmentChips::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::ParentChange) {
        followItems();
    }
    return handled;
}

QSize AttachmentChips::sizeHint() const {
    return QSize(row_->sizeHint().width(), row_->sizeHint().height());
}

QSize AttachmentChips::minimumSizeHint() const {
    return QSize(0, row_->sizeHint().height());
}

void AttachmentChips::wheelEvent(QWheelEvent* event) {
    // A row that only scrolls sideways takes the ordinary wheel as sideways too.
    const QPoint delta = event->angleDelta();
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() - step * bar->singleStep() / 40);
    event->setAccepted(bar->minimum() != bar->maximum());
}

}  // namespace tovin
