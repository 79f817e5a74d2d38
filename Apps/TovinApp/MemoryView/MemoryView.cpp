#include "TovinApp/MemoryView/MemoryView.h"

#include <QAction>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "TovinApp/MemoryView/MemoryRules.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/SidebarMenus.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString memoryText(std::string_view key) {
    return QString::fromStdString(loc(key));
}

Uuid idOf(const QListWidgetItem* item) {
    return *Uuid::parse(item->data(Qt::UserRole).toString().toStdString());
}

bool isMemoryReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           !(key.modifiers() & Qt::ShiftModifier);
}

}  // namespace

MemoryRow::MemoryRow(const MemoryItem& item, const std::string& when, QWidget* parent)
    : QWidget(parent),
      id_(item.id),
      field_(new QPlainTextEdit(QString::fromStdString(item.text))),
      date_(new QLabel(QString::fromStdString(when))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setAccessibleName(memoryText("Memory"));
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setTabChangesFocus(true);
    field_->viewport()->setAutoFillBackground(false);
    field_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    date_->setTextFormat(Qt::PlainText);
    // In line with the text, which sits inside the field's own margin.
    date_->setContentsMargins(static_cast<int>(field_->document()->documentMargin()), 0, 0, 0);
    column->addWidget(field_);
    column->addWidget(date_);
    followStyle(this, [this] {
        field_->setFont(qFont(Typography::body()));
        date_->setFont(qFont(Typography::caption()));
        setTextColor(date_, qColor(Palette::secondaryText()));
    });
}

void MemoryRow::setText(const std::string& text) {
    if (field_->toPlainText().toStdString() != text) {
        field_->setPlainText(QString::fromStdString(text));
    }
}

void MemoryRow::setWhen(const std::string& when) {
    date_->setText(QString::fromStdString(when));
}

int MemoryRow::fitTo(int width) {
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * field_->frameWidth();
    // Laid out apart from the field, whose own layout counts lines rather than pixels.
    QTextDocument probe;
    probe.setDefaultFont(field_->font());
    probe.setDocumentMargin(field_->document()->documentMargin());
    probe.setPlainText(field_->toPlainText());
    probe.setTextWidth(std::max(width - margins.left() - margins.right() - frame, 80));
    const int text = static_cast<int>(std::ceil(probe.size().height()));
    field_->setFixedHeight(text + frame);
    return margins.top() + field_->height() + layout()->spacing() + date_->sizeHint().height() +
           margins.bottom();
}

MemoryView::MemoryView(PrototypeStore& store, Services services, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)) {
    if (services_.locale.empty()) {
        services_.locale = QLocale().name().toStdString();
    }
    setWindowTitle(memoryText("Memory"));
    setMinimumSize(480, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 10, 12, 10);
    top->addStretch(1);
    search_ = new QLineEdit;
    search_->setPlaceholderText(memoryText("Search memory"));
    search_->setAccessibleName(memoryText("Search memory"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    top->addWidget(search_);
    column->addLayout(top);

    list_ = new QListWidget;
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);

    overlay_ = new QWidget(list_);
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->addStretch(1);
    overlaySymbol_ = new QLabel;
    overlaySymbol_->setAlignment(Qt::AlignCenter);
    overlayTitle_ = new QLabel;
    overlayTitle_->setTextFormat(Qt::PlainText);
    overlayTitle_->setAlignment(Qt::AlignCenter);
    overlayText_ = new QLabel;
    overlayText_->setTextFormat(Qt::PlainText);
    overlayText_->setAlignment(Qt::AlignCenter);
    overlayText_->setWordWrap(true);
    for (QLabel* label : {overlaySymbol_, overlayTitle_, overlayText_}) {
        overlayColumn->addWidget(label);
    }
    overlayColumn->addStretch(1);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->hide();

    auto* bar = new QWidget;
    bar->setObjectName("memoryAddBar");
    bar->setAutoFillBackground(true);
    auto* barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(16, 16, 16, 16);
    barLine->setSpacing(8);
    draft_ = new QLineEdit;
    draft_->setPlaceholderText(memoryText("Add something Tovin should know"));
    draft_->setAccessibleName(memoryText("Add something Tovin should know"));
    addButton_ = new QPushButton(memoryText("Add"));
    addButton_->setEnabled(false);
    barLine->addWidget(draft_, 1, Qt::AlignVCenter);
    barLine->addWidget(addButton_, 0, Qt::AlignVCenter);
    column->addWidget(bar);

    connect(search_, &QLineEdit::textChanged, this, [this] { reconcile(); });
    connect(draft_, &QLineEdit::textChanged, this, [this](const QString& text) {
        addButton_->setEnabled(!text::trimWhitespace(text.toStdString()).empty());
    });
    connect(draft_, &QLineEdit::returnPressed, this, [this] { add(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    connect(list_, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(at); });

    tokens_.push_back(store_.observe(PrototypeStore::Field::memories, [this] { reconcile(); }));
    tokens_.push_back(store_.observe(PrototypeStore::Field::memoryDraft, [this] { takeDraft(); }));
    followStyle(this, [this, bar] {
        setPalette(windowPalette());
        setAutoFillBackground(true);
        QPalette barPalette = bar->palette();
        barPalette.setColor(QPalette::Window, qColor(Palette::quietFill()));
        bar->setPalette(barPalette);
        overlayTitle_->setFont(qFont(Typography::title()));
        overlayText_->setFont(qFont(Typography::body()));
        setTextColor(overlayText_, qColor(Palette::secondaryText()));
        reconcile();
        fitRows();
    });
    reconcile();
    takeDraft();
}

MemoryView::~MemoryView() {
    commitAll();
}

void MemoryView::setSearch(const QString& text) {
    search_->setText(text);
}

std::string MemoryView::when(const MemoryItem& item) const {
    return services_.dates.relative(item.updated, services_.now());
}

std::vector<Uuid> MemoryView::shownIds() const {
    std::vector<Uuid> ids;
    for (int i = 0; i < list_->count(); ++i) {
        ids.push_back(idOf(list_->item(i)));
    }
    return ids;
}

MemoryRow* MemoryView::row(const Uuid& id) const {
    for (int i = 0; i < list_->count(); ++i) {
        if (idOf(list_->item(i)) == id) {
            return static_cast<MemoryRow*>(list_->itemWidget(list_->item(i)));
        }
    }
    return nullptr;
}

std::set<Uuid> MemoryView::selection() const {
    std::set<Uuid> ids;
    for (const QListWidgetItem* item : list_->selectedItems()) {
        ids.insert(idOf(item));
    }
    return ids;
}

void MemoryView::select(const std::set<Uuid>& ids) {
    for (int i = 0; i < list_->count(); ++i) {
        list_->item(i)->setSelected(ids.contains(idOf(list_->item(i))));
    }
}

void MemoryView::reconcile() {
    if (rebuilding_) {
        return;
    }
    const std::vector<MemoryItem>& memories = store_.memories();
    const std::string search = search_->text().toStdString();
    const std::vector<Uuid> ids = MemoryRules::shown(memories, search, services_.locale);
    for (const MemoryItem& item : memories) {
        if (!dirty_.contains(item.id)) {
            saved_[item.id] = item.text;
        }
    }
    if (ids != shownIds()) {
        rebuild(ids);
    } else {
        for (const MemoryItem& item : memories) {
            if (MemoryRow* shown = row(item.id)) {
                if (!shown->field()->hasFocus()) {
                    shown->setText(item.text);
                }
                shown->setWhen(when(item));
            }
        }
    }

    switch (MemoryRules::overlay(memories, ids, search)) {
        case MemoryRules::Overlay::nothingRemembered:
            overlaySymbol_->setPixmap(
                Symbol::pixmap("brain", 40, qColor(Palette::secondaryText()), devicePixelRatioF()));
            overlayTitle_->setText(memoryText("Nothing Remembered Yet"));
            overlayText_->setText(
                memoryText("Click Remember after a task, or add something below."));
            overlay_->show();
            break;
        case MemoryRules::Overlay::noResults:
            overlaySymbol_->setPixmap(Symbol::pixmap(
                "magnifyingglass", 40, qColor(Palette::secondaryText()), devicePixelRatioF()));
            overlayTitle_->setText(memoryText("No Results for “") + search_->text() +
                                   memoryText("”"));
            overlayText_->setText(memoryText("Check the spelling or try a new search."));
            overlay_->show();
            break;
        case MemoryRules::Overlay::none:
            overlay_->hide();
            break;
    }
    placeOverlay();
}

void MemoryView::rebuild(const std::vector<Uuid>& ids) {
    rebuilding_ = true;
    const std::set<Uuid> selected = selection();
    // A row about to go keeps what the person typed into it.
    const std::set<Uuid> keep(ids.begin(), ids.end());
    for (const Uuid& id : std::set<Uuid>(dirty_)) {
        if (!keep.contains(id)) {
            commit(id);
        }
    }
    list_->clear();
    std::map<Uuid, const MemoryItem*> byId;
    for (const MemoryItem& item : store_.memories()) {
        byId.emplace(item.id, &item);
    }
    for (const Uuid& id : ids) {
        const MemoryItem& item = *byId.at(id);
        auto* entry = new QListWidgetItem(list_);
        entry->setData(Qt::UserRole, QString::fromStdString(id.string()));
        auto* shown = new MemoryRow(item, when(item));
        QPlainTextEdit* field = shown->field();
        field->installEventFilter(this);
        // The field's own editing items, then "Forget" for the row.
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, shown,
                [this, id, field](const QPoint& at) {
                    QMenu* menu = field->createStandardContextMenu();
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->addSeparator();
                    connect(menu->addAction(memoryText("Forget")), &QAction::triggered, this,
                            [this, id] { forgetFrom(id); });
                    menu->popup(field->mapToGlobal(at));
                });
        connect(field, &QPlainTextEdit::textChanged, shown,
                [this, id, field] { edited(id, field->toPlainText().toStdString()); });
        connect(field, &QPlainTextEdit::textChanged, list_, [this, entry, shown] {
            const int width = list_->viewport()->width();
            entry->setSizeHint(QSize(width, shown->fitTo(width)));
        });
        list_->setItemWidget(entry, shown);
        entry->setSelected(selected.contains(id));
    }
    rebuilding_ = false;
    fitRows();
}

void MemoryView::edited(const Uuid& id, const std::string& text) {
    if (rebuilding_) {
        return;
    }
    std::vector<MemoryItem> memories = store_.memories();
    for (MemoryItem& item : memories) {
        if (item.id == id && item.text != text) {
            item.text = text;
            dirty_.insert(id);
            store_.setMemories(std::move(memories));
            return;
        }
    }
}

void MemoryView::commit(const Uuid& id) {
    if (!dirty_.erase(id)) {
        return;
    }
    for (const MemoryItem& item : store_.memories()) {
        if (item.id == id) {
            if (saved_[id] != item.text) {
                saved_[id] = item.text;
                store_.saveMemory(item);
            }
            return;
        }
    }
}

void MemoryView::commitAll() {
    for (const Uuid& id : std::set<Uuid>(dirty_)) {
        commit(id);
    }
}

void MemoryView::add() {
    const std::string text = draft_->text().toStdString();
    draft_->clear();
    store_.remember(text);
}

void MemoryView::forgetFrom(const Uuid& row) {
    const std::set<Uuid> ids = MemoryRules::targets(row, selection(), shownIds());
    for (const Uuid& id : ids) {
        dirty_.erase(id);
    }
    store_.forget(ids);
}

void MemoryView::forgetSelected() {
    const std::set<Uuid> ids = MemoryRules::selectedShown(selection(), shownIds());
    if (ids.empty()) {
        return;
    }
    for (const Uuid& id : ids) {
        dirty_.erase(id);
    }
    store_.forget(ids);
}

void MemoryView::takeDraft() {
    if (const std::optional<std::string> draft = store_.memoryDraft()) {
        draft_->setText(QString::fromStdString(*draft));
        store_.setMemoryDraft(std::nullopt);
    }
}

void MemoryView::showMenu(const QPoint& at) {
    QListWidgetItem* item = list_->itemAt(at);
    if (item == nullptr) {
        return;
    }
    const Uuid id = idOf(item);
    MenuItem forget{.title = loc("Forget"), .destructive = true};
    forget.action = [this, id] { forgetFrom(id); };
    QMenu* menu = SidebarMenus::render({forget}, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(at));
}

bool MemoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        fitRows();
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Delete) {
            forgetSelected();
            return true;
        }
    }
    if (auto* field = qobject_cast<QPlainTextEdit*>(watched)) {
        auto* shown = static_cast<MemoryRow*>(field->parentWidget());
        if (event->type() == QEvent::KeyPress && isMemoryReturn(*static_cast<QKeyEvent*>(event))) {
            commit(shown->id());
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            commit(shown->id());
        }
        // Editing a row makes it the selected one, unless it is already part of the selection.
        if (event->type() == QEvent::FocusIn) {
            for (int i = 0; i < list_->count(); ++i) {
                QListWidgetItem* entry = list_->item(i);
                if (list_->itemWidget(entry) == shown && !entry->isSelected()) {
                    list_->setCurrentItem(entry);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MemoryView::hideEvent(QHideEvent* event) {
    // Closing the window is the last chance to keep an edit.
    commitAll();
    QWidget::hideEvent(event);
}

void MemoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

void MemoryView::fitRows() {
    const int width = list_->viewport()->width();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* entry = list_->item(i);
        if (auto* shown = static_cast<MemoryRow*>(list_->itemWidget(entry))) {
            entry->setSizeHint(QSize(width, shown->fitTo(width)));
        }
    }
}

void MemoryView::placeOverlay() {
    overlay_->setGeometry(list_->rect());
    overlay_->raise();
}

}  // namespace tovin
