#include "TovinMac/Window/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinMac/Store/PrototypeStore.h"
#include "TovinMac/Window/SidebarContent.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Timeline.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString windowText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    return label;
}

constexpr int kItemRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

void tagItem(QTreeWidgetItem* item, const SidebarItem& tag) {
    item->setData(0, kItemRole, static_cast<int>(tag.kind));
    item->setData(0, kIdRole, tag.id ? QString::fromStdString(tag.id->string()) : QString());
}

std::optional<SidebarItem> itemTag(const QTreeWidgetItem* item) {
    if (item == nullptr || !item->data(0, kItemRole).isValid()) {
        return std::nullopt;
    }
    SidebarItem tag{static_cast<SidebarItem::Kind>(item->data(0, kItemRole).toInt()),
                    Uuid::parse(item->data(0, kIdRole).toString().toStdString())};
    return tag;
}

// One task row: state badge, title and plain status, pin, and the time or remove button.
QWidget* taskRowWidget(const SidebarRow& row, const std::function<void()>& onUnpin) {
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 4, 4, 4);
    line->setSpacing(8);
    auto* badge = new StateSymbol(row.state);
    badge->setFixedSize(28, 28);
    line->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* title = plainLabel(row.title);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    texts->addWidget(title);
    QLabel* status = plainLabel(SidebarRow::plainStatus(row.status));
    setTextColor(status, qColor(Palette::secondaryText()));
    texts->addWidget(status);
    line->addLayout(texts, 1);
    if (row.isPinned) {
        auto* pin = new QToolButton;
        pin->setIcon(Symbol::icon("pin.fill"));
        pin->setAutoRaise(true);
        pin->setToolTip(windowText(loc("Unpin")));
        pin->setAccessibleName(windowText(loc("Unpin ")) + QString::fromStdString(row.title));
        QObject::connect(pin, &QToolButton::clicked, widget, onUnpin);
        line->addWidget(pin);
    }
    QLabel* time = plainLabel(row.time);
    setTextColor(time, qColor(Palette::secondaryText()));
    time->setVisible(!row.isSelected);
    line->addWidget(time);
    widget->setAccessibleName(QString::fromStdString(row.title));
    Trace::count("SidebarRow");
    return widget;
}

}  // namespace

PanelToggle::PanelToggle(std::function<bool()> isOn, std::function<void(bool)> setOn,
                         QWidget* parent)
    : QWidget(parent),
      isOn_(std::move(isOn)),
      setOn_(std::move(setOn)),
      button_(new QToolButton(this)) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(button_);
    button_->setIcon(Symbol::icon("desktopcomputer"));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(button_, &QToolButton::clicked, this, [this] {
        setOn_(!isOn_());
        refresh();
    });
    refresh();
}

void PanelToggle::refresh() {
    const bool on = isOn_();
    button_->setText(windowText(loc(on ? "Hide Computer" : "Show Computer")));
    button_->setToolTip(windowText(loc(on ? "Hide Tovin’s computer"
                                          : "Show Tovin’s computer: its browser, files and "
                                            "commands")));
}

MainWindow::MainWindow(PrototypeStore& store, std::function<void(const std::string&)> openWindow,
                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      openWindow_(std::move(openWindow)),
      previous_(store.selection()) {
    split_ = new QSplitter(Qt::Horizontal, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split_);

    // The sidebar.
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(220);
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(8, 8, 8, 0);
    auto* top = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->setPlaceholderText(windowText(loc("Search tasks")));
    search_->setClearButtonEnabled(true);
    auto* newTaskButton = new QToolButton;
    newTaskButton->setIcon(Symbol::icon("square.and.pencil"));
    newTaskButton->setToolTip(windowText(loc("New Task (Ctrl+N)")));
    newTaskButton->setAutoRaise(true);
    top->addWidget(search_, 1);
    top->addWidget(newTaskButton);
    sideColumn->addLayout(top);
    list_ = new QTreeWidget;
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    sideColumn->addWidget(list_, 1);
    empty_ = new QLabel(list_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->hide();
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(4);
    auto* plugins =
        new QPushButton(Symbol::icon("puzzlepiece.extension"), windowText(loc("Plugins")));
    plugins->setFlat(true);
    plugins->setToolTip(windowText(loc("Apps and skills Tovin can use (Ctrl+Shift+P)")));
    auto* settings = new QPushButton(Symbol::icon("gearshape"), windowText(loc("Settings")));
    settings->setFlat(true);
    settings->setToolTip(windowText(loc("Settings (Ctrl+,)")));
    for (QPushButton* button : {plugins, settings}) {
        button->setStyleSheet("QPushButton { text-align: left; padding: 6px 8px; }");
        bottom->addWidget(button);
    }
    sideColumn->addLayout(bottom);
    split_->addWidget(sidebar);

    // The detail column and the computer panel.
    details_ = new QStackedWidget;
    details_->setMinimumWidth(480);
    home_ = new HomePage(store_, draft_);
    auto* homeColumn = new QWidget;
    auto* homeBox = new QVBoxLayout(homeColumn);
    homeBox->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    toolbar->addWidget(
        new PanelToggle([this] { return showsPanel_; }, [this](bool on) { setShowsPanel(on); }));
    homeBox->addLayout(toolbar);
    homeBox->addWidget(home_, 1);
    details_->addWidget(homeColumn);
    split_->addWidget(details_);
    inspector_ = new QWidget;
    inspector_->setMinimumWidth(300);
    inspector_->setMaximumWidth(640);
    auto* inspectorBox = new QVBoxLayout(inspector_);
    inspectorBox->addWidget(new QLabel(windowText(loc("Tovin’s computer"))));
    inspectorBox->addStretch(1);
    inspector_->hide();
    split_->addWidget(inspector_);
    split_->setSizes({280, 720, 380});
    split_->setCollapsible(1, false);

    connect(search_, &QLineEdit::textChanged, this, [this] { refreshSidebar(); });
    connect(newTaskButton, &QToolButton::clicked, this, [this] { newTask(); });
    connect(plugins, &QPushButton::clicked, this, [this] { openWindow_("plugins"); });
    connect(settings, &QPushButton::clicked, this, [this] { openWindow_("settings"); });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, Qt::UserRole).toString() == "newTask") {
            newTask();
        } else if (item->data(0, Qt::UserRole).toString() == "specialist") {
            store_.setNextSpecialist(Uuid::parse(item->data(0, kIdRole).toString().toStdString()));
            newTask();
        }
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (syncing_) {
            return;
        }
        if (const auto tag = itemTag(item)) {
            store_.setSelection(tag);
        }
    });

    for (const auto field : {PrototypeStore::Field::tasks, PrototypeStore::Field::projects,
                             PrototypeStore::Field::specialists, PrototypeStore::Field::marks,
                             PrototypeStore::Field::routines, PrototypeStore::Field::restoring}) {
        tokens_.push_back(store_.observe(field, [this] {
            refreshSidebar();
            routeDetail();
        }));
    }
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::selection, [this] { selectionChanged(); }));
    // The window's colours follow the tokens, light or dark, as the desktop's appearance changes.
    followStyle(this, [this] {
        QPalette palette;
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        palette.setColor(QPalette::Base, qColor(Palette::screenBackground()));
        palette.setColor(QPalette::AlternateBase, qColor(Palette::quietFill()));
        palette.setColor(QPalette::Button, qColor(Palette::windowBackground()));
        palette.setColor(QPalette::Highlight, qColor(Palette::selection()));
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(role, qColor(Palette::primaryText()));
        }
        palette.setColor(QPalette::PlaceholderText, qColor(Palette::secondaryText()));
        setPalette(palette);
        setAutoFillBackground(true);
        refreshSidebar();
    });
    selectionChanged();
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::detail() const {
    return details_->currentWidget();
}

void MainWindow::newTask() {
    store_.setSelection(std::nullopt);
}

void MainWindow::setSearch(const QString& text) {
    search_->setText(text);
}

void MainWindow::setShowsPanel(bool on) {
    showsPanel_ = on;
    inspector_->setVisible(on);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        store_.startedWriting();
    }
    QWidget::changeEvent(event);
}

void MainWindow::selectionChanged() {
    const std::optional<SidebarItem> now = store_.selection();
    if (now &&
        (now->kind == SidebarItem::Kind::plugins || now->kind == SidebarItem::Kind::settings)) {
        openWindow_(now->kind == SidebarItem::Kind::plugins ? "plugins" : "settings");
        const bool previousWasWindow =
            previous_ && (previous_->kind == SidebarItem::Kind::plugins ||
                          previous_->kind == SidebarItem::Kind::settings);
        store_.setSelection(previousWasWindow ? std::nullopt : previous_);
        return;
    }
    previous_ = now;
    setShowsPanel(UserDefaults::standard()->boolean("panel"));
    showSelectionInList();
    routeDetail();
}

void MainWindow::showSelectionInList() {
    syncing_ = true;
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
    const std::optional<SidebarItem> selection = store_.selection();
    for (QTreeWidgetItemIterator it(list_); *it != nullptr; ++it) {
        if (selection && itemTag(*it) == selection) {
            list_->setCurrentItem(*it);
            break;
        }
    }
    syncing_ = false;
}

void MainWindow::routeDetail() {
    while (details_->count() > 1) {
        QWidget* page = details_->widget(1);
        details_->removeWidget(page);
        page->deleteLater();
    }
    const std::optional<SidebarItem> selection = store_.selection();
    QWidget* page = nullptr;
    if (selection && selection->kind == SidebarItem::Kind::task && selection->id) {
        if (const auto task = store_.task(*selection->id)) {
            page = new QWidget;
            auto* column = new QVBoxLayout(page);
            auto* header = new QHBoxLayout;
            header->addWidget(new StateSymbol(task->state));
            QLabel* title = plainLabel(task->title);
            QFont big = title->font();
            big.setPointSizeF(big.pointSizeF() * 1.5);
            big.setWeight(QFont::DemiBold);
            title->setFont(big);
            header->addWidget(title, 1);
            header->addWidget(new PanelToggle([this] { return showsPanel_; },
                                              [this](bool on) { setShowsPanel(on); }));
            column->addLayout(header);
            QLabel* status = plainLabel(SidebarRow::plainStatus(task->status));
            setTextColor(status, qColor(Palette::secondaryText()));
            column->addWidget(status);
            column->addWidget(new Timeline(task->steps));
            column->addStretch(1);
        }
    } else if (selection && selection->kind == SidebarItem::Kind::project && selection->id) {
        for (const Project& project : store_.projects().projects) {
            if (project.id == *selection->id) {
                page = new QWidget;
                auto* column = new QVBoxLayout(page);
                column->addWidget(plainLabel(project.name));
                column->addStretch(1);
                break;
            }
        }
    } else if (selection && selection->kind == SidebarItem::Kind::routine && selection->id) {
        for (const Routine& routine : store_.routines()) {
            if (routine.id() == *selection->id) {
                page = new QWidget;
                auto* column = new QVBoxLayout(page);
                column->addWidget(plainLabel(routine.request));
                column->addStretch(1);
                break;
            }
        }
    }
    if (page != nullptr) {
        details_->addWidget(page);
        details_->setCurrentWidget(page);
        return;
    }
    if (!selection && store_.restoring()) {
        auto* blank = new QWidget;
        details_->addWidget(blank);
        details_->setCurrentWidget(blank);
        return;
    }
    if (details_->currentIndex() != 0) {
        home_->appear();
    }
    details_->setCurrentIndex(0);
}

void MainWindow::refreshSidebar() {
    Trace::count("MainWindow");
    const std::string search = search_->text().toStdString();
    const auto style = TaskExport::DateStyle::current();
    const Date now = Date::now();
    const SidebarContent content = SidebarContent::make(store_, search, now, style.timeZone);
    const text::DateText dates = text::DateText::current();

    std::vector<SidebarRow> rows;
    for (const auto& section : content.sections) {
        for (const TovinTask& task : section.tasks) {
            rows.push_back(
                SidebarRow::make(task, store_.selection() == SidebarItem::task(task.id()),
                                 store_.isPinned(task.id()), false, now, dates, style.timeZone));
        }
    }
    rows_ = rows;

    syncing_ = true;
    list_->clear();
    QFont headerFont = list_->font();
    headerFont.setWeight(QFont::DemiBold);
    std::size_t rowIndex = 0;
    for (const auto& section : content.sections) {
        using Block = SidebarContent::Block;
        if (section.block == Block::newTask) {
            auto* item = new QTreeWidgetItem(list_, {windowText(loc("New Task"))});
            item->setIcon(0, Symbol::icon("square.and.pencil"));
            item->setToolTip(0, windowText(loc("New Task (Ctrl+N)")));
            item->setData(0, Qt::UserRole, "newTask");
            continue;
        }
        auto* header = new QTreeWidgetItem(list_, {windowText(loc(section.title))});
        header->setFlags(Qt::ItemIsEnabled);
        header->setFont(0, headerFont);
        header->setForeground(0, qColor(Palette::secondaryText()));
        if (section.block == Block::specialists) {
            for (const Specialist& specialist : section.specialists) {
                auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(specialist.name)});
                item->setIcon(0, Symbol::icon("person.crop.circle"));
                item->setData(0, Qt::UserRole, "specialist");
                item->setData(0, kIdRole, QString::fromStdString(specialist.id.string()));
                item->setFlags(Qt::ItemIsEnabled);
            }
            if (section.specialists.empty()) {
                auto* item = new QTreeWidgetItem(list_, {windowText(loc("New Specialist"))});
                item->setIcon(0, Symbol::icon("person.crop.circle.badge.plus"));
                item->setFlags(Qt::ItemIsEnabled);
            }
        } else if (section.block == Block::projects) {
            for (const Project& project : section.projects) {
                auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(project.name)});
                item->setIcon(0, Symbol::icon("folder"));
                tagItem(item, SidebarItem::project(project.id));
            }
            if (section.projects.empty()) {
                auto* item = new QTreeWidgetItem(list_, {windowText(loc("New Project"))});
                item->setIcon(0, Symbol::icon("folder.badge.plus"));
                item->setFlags(Qt::ItemIsEnabled);
            }
        } else if (section.block == Block::routines) {
            for (const Routine& routine : section.routines) {
                auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(routine.request)});
                item->setIcon(0, Symbol::icon("repeat"));
                tagItem(item, SidebarItem::routine(routine.id()));
            }
        } else {
            for (const TovinTask& task : section.tasks) {
                auto* item = new QTreeWidgetItem(list_);
                tagItem(item, SidebarItem::task(task.id()));
                const SidebarRow& row = rows_[rowIndex++];
                const Uuid id = task.id();
                QWidget* widget = taskRowWidget(row, [this, id] { store_.setPinned(id, false); });
                item->setSizeHint(0, QSize(0, 44));
                list_->setItemWidget(item, 0, widget);
            }
        }
    }
    syncing_ = false;
    showSelectionInList();

    switch (content.empty) {
        case SidebarContent::Empty::restoring:
            empty_->setText(windowText(loc("Loading…")));
            break;
        case SidebarContent::Empty::noTasksYet:
            empty_->setText(windowText(loc("No Tasks Yet")) + "\n" +
                            windowText(loc("Your tasks show up here.")));
            break;
        case SidebarContent::Empty::noResults:
            empty_->setText(windowText(loc("No Results for “")) + search_->text() +
                            windowText(loc("”")));
            break;
        case SidebarContent::Empty::none:
            break;
    }
    empty_->setVisible(content.empty != SidebarContent::Empty::none);
    empty_->setGeometry(list_->rect());
    empty_->raise();
}

}  // namespace tovin
