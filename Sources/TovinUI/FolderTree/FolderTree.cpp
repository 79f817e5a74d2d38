#include "TovinUI/FolderTree/FolderTree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>

#include <system_error>
#include <unordered_map>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

constexpr int kIconSize = 16;
constexpr int kArrowWidth = 16;
constexpr int kChildIndent = 8;
constexpr double kRowRadius = 8;

QString shown(const std::string& text) {
    return QString::fromStdString(text);
}

fs::path pathOf(const Url& url) {
    std::string path = url.filePath();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return fs::path(path);
}

// The row of a node: icon, name, the hover buttons. It draws the hover background, shows the
// pointing hand, turns a click into the node's action and a drag into the file's URL.
class FolderRowView final : public QWidget, public AccessibleElement {
  public:
    explicit FolderRowView(FolderNode* node) : node_(node) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        installAccessibleElements();
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }

    // Pressed, the row does what a click does; "Open in its app" opens the file or folder.
    QStringList accessibleActions() const override { return {shown(loc("Open in its app"))}; }
    void doAccessibleAction(const QString& name) override {
        if (name == shown(loc("Open in its app"))) {
            node_->openInApp();
        } else {
            node_->activate();
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!node_->hovering()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Palette::bubble()));
        painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }

    void enterEvent(QEnterEvent* event) override {
        node_->setHovering(true);
        QWidget::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override {
        node_->setHovering(false);
        QWidget::leaveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            pressedAt_ = event->position().toPoint();
            pressed_ = true;
        }
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressed_ && (event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            pressed_ = false;
            auto* drag = new QDrag(this);
            drag->setMimeData(node_->dragData());
            drag->setPixmap(FileIcon::icon(node_->entry().url).pixmap(32, 32));
            drag->exec(Qt::CopyAction);
            return;
        }
        QWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton &&
                           rect().contains(event->position().toPoint());
        pressed_ = false;
        if (click) {
            // The node may rebuild this row's surroundings; the row itself stays.
            node_->activate();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = node_->menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

  private:
    FolderNode* node_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

QToolButton* rowButton(const std::string& name, const std::string& tip) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    // No taller than the name's line, so that showing the buttons never moves the rows.
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(16, 16);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(shown(loc(name)));
    button->setToolTip(shown(loc(tip)));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    button->hide();
    return button;
}

}  // namespace

FolderTree::Actions FolderTree::Actions::desktop(std::function<void(const Url& file)> preview) {
    Actions actions;
    actions.preview = std::move(preview);
    actions.open = [](const fs::path& path) { return ExternalOpen::file(path); };
    actions.reveal = [](const fs::path& path) { ExternalOpen::reveal({path}); };
    actions.read = [](const fs::path& folder, std::size_t limit) {
        return FolderListing::read(folder, limit);
    };
    actions.background = [](std::function<void()> work) {
        QThreadPool::globalInstance()->start(std::move(work));
    };
    return actions;
}

bool FolderTree::isFolder(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory && !error;
}

FolderTree::FolderTree(fs::path root, std::optional<std::string> title, int version,
                       bool startsOpen, Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::make_shared<Actions>(std::move(actions))), version_(version) {
    const bool folder = isFolder(root);
    std::string text = root.string();
    if (folder && (text.empty() || text.back() != '/')) {
        text += '/';
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    root_ = new FolderNode(FolderListing::Entry{Url::fromFilePath(text), folder}, std::move(title),
                           version, startsOpen, actions_);
    box->addWidget(root_);
    box->addStretch(1);
}

FolderTree::~FolderTree() = default;

void FolderTree::setVersion(int version) {
    version_ = version;
    root_->setVersion(version);
}

FolderNode::FolderNode(FolderListing::Entry entry, std::optional<std::string> title, int version,
                       bool startsOpen, std::shared_ptr<const FolderTree::Actions> actions,
                       QWidget* parent)
    : QWidget(parent),
      entry_(std::move(entry)),
      title_(std::move(title)),
      version_(version),
      actions_(std::move(actions)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    row_ = new FolderRowView(this);
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(4, 2, 4, 2);
    line->setSpacing(8);
    if (entry_.isFolder) {
        disclosure_ = new QToolButton;
        disclosure_->setAutoRaise(true);
        disclosure_->setIconSize(QSize(12, 12));
        disclosure_->setFixedSize(kArrowWidth, kArrowWidth);
        disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
        disclosure_->setFocusPolicy(Qt::NoFocus);
        connect(disclosure_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
        line->addWidget(disclosure_);
    } else {
        line->addSpacing(kArrowWidth);
    }
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    label->addWidget(new FileIcon(entry_.url, kIconSize));
    auto* name = new TextLine(shown(this->name()), TextLine::Elide::middle);
    label->addWidget(name, 1);
    line->addLayout(label, 1);
    if (!entry_.isFolder) {
        auto* previewButton = rowButton("Preview", "Preview in Tovin");
        connect(previewButton, &QToolButton::clicked, this, [this] { preview(); });
        line->addWidget(previewButton);
        previewButton_ = previewButton;
    }
    auto* openButton =
        rowButton("Open", entry_.isFolder ? "Open in File Manager" : "Open in its app");
    connect(openButton, &QToolButton::clicked, this, [this] { openInApp(); });
    line->addWidget(openButton);
    openButton_ = openButton;
    row_->setToolTip(help());
    row_->setAccessibleName(entry_.isFolder ? shown("Folder " + this->name())
                                            : shown(this->name()));
    row_->setAccessibleDescription(
        shown(loc(entry_.isFolder ? "Opens or closes the folder" : "Previews the file")));
    box->addWidget(row_);

    if (entry_.isFolder) {
        content_ = new QWidget;
        contentBox_ = new QVBoxLayout(content_);
        contentBox_->setContentsMargins(kArrowWidth / 2 + kChildIndent, 0, 0, 0);
        contentBox_->setSpacing(0);
        note_ = new QLabel;
        note_->setTextFormat(Qt::PlainText);
        note_->setContentsMargins(kArrowWidth + 12, 2, 0, 2);
        contentBox_->addWidget(note_);
        auto* more = new LinkButton(QString(), [this] { showInFolder(); });
        more->setStyleSheet(more->styleSheet() +
                            QStringLiteral(" QPushButton { text-align: left; padding-left: %1px; }")
                                .arg(kArrowWidth + 12));
        more->hide();
        more_ = more;
        contentBox_->addWidget(more_);
        content_->hide();
        box->addWidget(content_);
    }

    followStyle(this, [this, name] {
        paintSymbols();
        row_->setFont(qFont(Typography::status()));
        name->setFont(row_->font());
        setTextColor(name, qColor(Palette::primaryText()));
        if (note_ != nullptr) {
            note_->setFont(qFont(Typography::caption()));
            setTextColor(note_, qColor(Palette::secondaryText()));
            more_->setFont(qFont(Typography::caption()));
        }
    });

    if (entry_.isFolder && startsOpen) {
        setOpen(true);
    }
}

void FolderNode::paintSymbols() {
    const QColor tint = qColor(Palette::secondaryText());
    const qreal ratio = devicePixelRatioF();
    if (disclosure_ != nullptr) {
        disclosure_->setIcon(
            Symbol::pixmap(open_ ? "chevron.down" : "chevron.right", 12, tint, ratio));
    }
    if (previewButton_ != nullptr) {
        previewButton_->setIcon(Symbol::pixmap("eye", 12, tint, ratio));
    }
    openButton_->setIcon(Symbol::pixmap("arrow.up.forward.app", 12, tint, ratio));
}

std::string FolderNode::name() const {
    return title_ ? *title_ : entry_.name();
}

QString FolderNode::help() const {
    return entry_.isFolder ? shown(name()) : shown(name() + " — click to preview");
}

void FolderNode::setOpen(bool open) {
    if (!entry_.isFolder || open == open_) {
        return;
    }
    const int before = key();
    open_ = open;
    paintSymbols();
    content_->setVisible(open_);
    refreshRow();
    if (open_) {
        for (FolderNode* child : children_) {
            child->setVersion(version_);
        }
    }
    if (key() != before) {
        load();
    }
}

void FolderNode::setVersion(int version) {
    const int before = key();
    version_ = version;
    // A closed folder's rows are out of sight: they hear of the version when it opens again.
    if (open_) {
        for (FolderNode* child : children_) {
            child->setVersion(version);
        }
    }
    if (entry_.isFolder && key() != before) {
        load();
    }
}

void FolderNode::load() {
    const std::uint64_t generation = ++generation_;
    if (!open_ || !actions_->read) {
        return;
    }
    refreshRow();
    QPointer<FolderNode> guard(this);
    const fs::path folder = pathOf(entry_.url);
    auto work = [guard, generation, folder, actions = actions_] {
        std::optional<FolderListing> listing = actions->read(folder, FolderTree::limit);
        QMetaObject::invokeMethod(
            qApp,
            [guard, generation, listing = std::move(listing)]() mutable {
                if (guard.isNull() || guard->generation_ != generation) {
                    return;
                }
                guard->missing_ = !listing.has_value();
                guard->listing_ = std::move(listing);
                guard->rebuildChildren();
            },
            Qt::QueuedConnection);
    };
    if (actions_->background) {
        actions_->background(std::move(work));
    } else {
        work();
    }
}

void FolderNode::rebuildChildren() {
    std::unordered_map<std::string, FolderNode*> kept;
    for (FolderNode* child : children_) {
        contentBox_->removeWidget(child);
        kept.emplace(child->entry().url.string(), child);
    }
    children_.clear();
    if (listing_ && !missing_) {
        int at = contentBox_->indexOf(note_) + 1;
        for (const FolderListing::Entry& entry : listing_->entries) {
            FolderNode* child = nullptr;
            if (const auto found = kept.find(entry.url.string());
                found != kept.end() && found->second->entry() == entry) {
                child = found->second;
                kept.erase(found);
            } else {
                child = new FolderNode(entry, std::nullopt, version_, false, actions_);
            }
            contentBox_->insertWidget(at++, child);
            child->show();
            children_.push_back(child);
        }
    }
    for (auto& [url, child] : kept) {
        child->hide();
        child->deleteLater();
    }
    refreshRow();
}

void FolderNode::refreshRow() {
    if (note_ == nullptr) {
        return;
    }
    const QString text = note();
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
    const std::size_t more = listing_ && !missing_ ? listing_->more : 0;
    more_->setText(shown(formatText(loc("%lld more in File Manager"), {more})));
    more_->setVisible(more > 0);
}

QString FolderNode::note() const {
    if (!entry_.isFolder) {
        return {};
    }
    if (missing_) {
        return shown("Can’t read this folder");
    }
    if (listing_) {
        return listing_->entries.empty() ? shown("Empty") : QString();
    }
    return shown("Loading…");
}

std::vector<FolderNode*> FolderNode::children() const {
    return children_;
}

void FolderNode::setHovering(bool hovering) {
    if (hovering == hovering_) {
        return;
    }
    hovering_ = hovering;
    if (previewButton_ != nullptr) {
        previewButton_->setVisible(hovering_);
    }
    openButton_->setVisible(hovering_);
    row_->update();
}

void FolderNode::activate() {
    if (entry_.isFolder) {
        setOpen(!open_);
    } else {
        preview();
    }
}

void FolderNode::preview() {
    if (actions_->preview) {
        actions_->preview(entry_.url);
    }
}

void FolderNode::openInApp() {
    if (actions_->open) {
        actions_->open(pathOf(entry_.url));
    }
}

void FolderNode::showInFolder() {
    if (actions_->reveal) {
        actions_->reveal(pathOf(entry_.url));
    }
}

QMimeData* FolderNode::dragData() const {
    auto* data = new QMimeData;
    data->setUrls({QUrl(shown(entry_.url.string()))});
    return data;
}

QMenu* FolderNode::menu() {
    auto* menu = new QMenu(this);
    if (!entry_.isFolder) {
        menu->addAction(Symbol::icon("eye"), shown(loc("Preview")), this, [this] { preview(); });
    }
    menu->addAction(Symbol::icon("arrow.up.forward.app"), shown(loc("Open")), this,
                    [this] { openInApp(); });
    menu->addAction(Symbol::icon("finder"), shown(loc("Show in Folder")), this,
                    [this] { showInFolder(); });
    return menu;
}

}  // namespace tovin
