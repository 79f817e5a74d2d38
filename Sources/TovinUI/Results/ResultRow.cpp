#include "TovinUI/Results/ResultRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/OpenInMenu.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Results/QuickLookPanel.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr int resultIconSize = 16;

// The row's main button: the icon, then the title on one line with its middle elided.
class ResultTitleButton final : public QAbstractButton {
  public:
    ResultTitleButton(QIcon icon, const QString& title, QWidget* parent)
        : QAbstractButton(parent), icon_(std::move(icon)) {
        setText(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {resultIconSize + 6 + metrics.horizontalAdvance(text()),
                std::max(resultIconSize, metrics.height()) + 4};
    }
    QSize minimumSizeHint() const override { return {resultIconSize + 40, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect();
        const int top = (area.height() - resultIconSize) / 2;
        icon_.paint(&painter, QRect(0, top, resultIconSize, resultIconSize));
        const QRect textArea = area.adjusted(resultIconSize + 6, 0, 0, 0);
        const QString shown =
            QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, textArea.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
            painter.drawRect(area.adjusted(0, 0, -1, -1));
        }
    }

  private:
    QIcon icon_;
};

}  // namespace

std::optional<Url> ResultRow::fileUrl(const TaskResult& result) {
    if (result.location && result.location->isFile()) {
        return result.location;
    }
    return std::nullopt;
}

std::string_view ResultRow::symbol(TaskResult::Kind kind) {
    switch (kind) {
        case TaskResult::Kind::file:
            return "doc.fill";
        case TaskResult::Kind::folder:
            return "folder.fill";
        case TaskResult::Kind::draft:
            return "envelope.open.fill";
        case TaskResult::Kind::link:
            return "link";
        case TaskResult::Kind::note:
            return "note.text";
    }
    return "doc.fill";
}

ResultRow::Behaviour ResultRow::behaviour(const TaskResult& result) {
    Behaviour behaviour;
    const bool onDisk = fileUrl(result).has_value();
    const bool isFile = result.kind == TaskResult::Kind::file;
    behaviour.fileIcon = onDisk && (isFile || result.kind == TaskResult::Kind::folder);
    behaviour.click = onDisk && isFile ? Behaviour::Click::enlarge : Behaviour::Click::open;
    behaviour.help = onDisk && isFile ? "Preview in Tovin (Space for a quick look)" : "Open";
    behaviour.trailing = !onDisk  ? Behaviour::Trailing::none
                         : isFile ? Behaviour::Trailing::openIn
                                  : Behaviour::Trailing::showInFolder;
    behaviour.menu = onDisk ? std::vector<std::string>{"Open", "Preview", "Show in Folder"}
                            : std::vector<std::string>{"Open"};
    behaviour.spacePreviews = onDisk;
    behaviour.draggable = result.location.has_value();
    return behaviour;
}

std::string ResultRow::accessibilityHint(const TaskResult& result) {
    std::string hint = "Opens " + result.title;
    if (fileUrl(result)) {
        hint += ". Space previews it.";
    }
    return hint;
}

ResultRow::ResultRow(TaskResult result, Actions actions, QWidget* parent)
    : QFrame(parent),
      result_(std::move(result)),
      actions_(std::move(actions)),
      fileUrl_(fileUrl(result_)) {
    const Behaviour shown = behaviour(result_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    const QIcon icon =
        shown.fileIcon ? FileIcon::icon(*fileUrl_) : Symbol::icon(symbol(result_.kind));
    main_ = new ResultTitleButton(icon, QString::fromStdString(result_.title), this);
    main_->setToolTip(QString::fromStdString(shown.help));
    main_->setAccessibleDescription(QString::fromStdString(accessibilityHint(result_)));
    connect(main_, &QAbstractButton::clicked, this, [this] { click(); });
    layout->addWidget(main_, 1);

    if (actions_.onReload) {
        auto* reload = new QToolButton(this);
        reload->setIcon(Symbol::icon("arrow.clockwise"));
        reload->setText(QStringLiteral("Reload"));
        reload->setAccessibleName(QStringLiteral("Reload"));
        reload->setToolTip(QStringLiteral("Reload the page"));
        connect(reload, &QToolButton::clicked, this, [this] { actions_.onReload(); });
        layout->addWidget(reload);
        reload_ = reload;
    }
    if (shown.trailing == Behaviour::Trailing::openIn) {
        trailing_ = new OpenInMenu(
            *fileUrl_, [this] { enlarge(*fileUrl_); }, this);
    } else if (shown.trailing == Behaviour::Trailing::showInFolder) {
        auto* reveal = new QPushButton(QStringLiteral("Show in Folder"), this);
        connect(reveal, &QPushButton::clicked, this,
                [this] { ExternalOpen::reveal({fileUrl_->filePath()}); });
        trailing_ = reveal;
    }
    if (trailing_ != nullptr) {
        layout->addWidget(trailing_);
    }
    watch(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        watch(child);
    }
}

void ResultRow::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

void ResultRow::click() {
    if (behaviour(result_).click == Behaviour::Click::enlarge) {
        enlarge(*fileUrl_);
    } else if (actions_.onOpen) {
        actions_.onOpen(result_);
    }
}

void ResultRow::enlarge(const Url& file) {
    if (previewfiles::isMarkdownFile(file)) {
        if (!sheet_) {
            sheet_ = MarkdownPreview::present(file, this);
        }
    } else if (actions_.openPreview) {
        actions_.openPreview(file);
    }
}

void ResultRow::quickLook(const Url& file) {
    if (previewfiles::isMarkdownFile(file)) {
        if (!sheet_) {
            sheet_ = MarkdownPreview::present(file, this);
        }
    } else if (!panel_) {
        panel_ = QuickLookPanel::present(file, {}, this);
    }
}

QMenu* ResultRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Open"), this, [this] {
        if (actions_.onOpen) {
            actions_.onOpen(result_);
        }
    });
    if (fileUrl_) {
        menu->addAction(QStringLiteral("Preview"), this, [this] { enlarge(*fileUrl_); });
        menu->addAction(QStringLiteral("Show in Folder"), this,
                        [this] { ExternalOpen::reveal({fileUrl_->filePath()}); });
    }
    return menu;
}

QMimeData* ResultRow::makeDragData() const {
    if (!result_.location) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setUrls({QUrl(QString::fromStdString(result_.location->string()))});
    return data;
}

void ResultRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool ResultRow::handleKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || !fileUrl_) {
        return false;  // passed on
    }
    if (event->type() == QEvent::KeyPress) {
        quickLook(*fileUrl_);
    }
    event->accept();
    return true;
}

bool ResultRow::handleMouse(QMouseEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressedAt_ = event->globalPosition().toPoint();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        pressed_ = false;
        return false;
    }
    if (event->type() != QEvent::MouseMove || !pressed_ ||
        (event->globalPosition().toPoint() - pressedAt_).manhattanLength() <
            QApplication::startDragDistance()) {
        return false;
    }
    pressed_ = false;
    QMimeData* data = makeDragData();
    if (data == nullptr) {
        return false;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::LinkAction);
    if (auto* button = qobject_cast<QAbstractButton*>(main_)) {
        button->setDown(false);
    }
    return true;
}

bool ResultRow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (handleKey(static_cast<QKeyEvent*>(event))) {
                return true;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            if (handleMouse(static_cast<QMouseEvent*>(event))) {
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

void ResultRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    painter.fillPath(rounded, fill);
}

}  // namespace tovin
