#include "TovinApp/Window/MainWindow.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/ComputerPanel/PermissionsMenu.h"
#include "TovinApp/Navigation/PanelToggle.h"
#include "TovinApp/Services/QtMainExecutor.h"
#include "TovinApp/Services/UpdateNotice.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/Window/MainWindowParts.h"
#include "TovinApp/Window/SidebarContent.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarEntries.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinApp/Window/StoreNoticeBar.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

// The symbols of the sidebar's buttons.
constexpr int kSidebarSymbolSize = 16;

}  // namespace

std::vector<std::pair<std::string_view, int>> MainWindow::firstSymbols() {
    std::vector<std::pair<std::string_view, int>> symbols{
        {"puzzlepiece.extension", kSidebarSymbolSize},
        {"gearshape", kSidebarSymbolSize},
        {"square.and.pencil", kSidebarSymbolSize}};
    const std::vector<std::pair<std::string_view, int>> home = HomePage::firstSymbols();
    symbols.insert(symbols.end(), home.begin(), home.end());
    return symbols;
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
    // What happened to the person's stored things, above everything else while it matters.
    outer->addWidget(new StoreNoticeBar(
        [](const std::filesystem::path& place) { ExternalOpen::reveal({place}); }, this));
    // The rest of the window is the sidebar's and the page's: the strip is as tall as its
    // notices, on a laptop's screen too.
    outer->addWidget(split_, 1);

    // The sidebar.
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(220);
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(8, 8, 8, 0);
    auto* top = new QHBoxLayout;
    search_ = new QLineEdit;
    search_->setPlaceholderText(windowText(loc("Search tasks")));
    auto* newTaskButton = new QToolButton;
    newTaskButton->setIcon(Symbol::icon("square.and.pencil"));
    newTaskButton->setToolTip(windowText(loc("New Task (Ctrl+N)")));
    newTaskButton->setAutoRaise(true);
    top->addWidget(search_, 1);
    top->addWidget(newTaskButton);
    sideColumn->addLayout(top);
    model_ = new SidebarModel(this);
    model_->onDrop = [this](const Uuid& project, const std::vector<std::string>& strings) {
        return SidebarActions::dropOnProject(store_, project, strings);
    };
    SidebarDelegate::Actions actions;
    actions.unpin = [this](const SidebarEntry& entry) { store_.setPinned(*entry.id, false); };
    actions.remove = [this](const SidebarEntry& entry) {
        if (entry.kind == SidebarEntry::Kind::routine) {
            for (const Routine& routine : store_.routines()) {
                if (routine.id() == *entry.id) {
                    askToDeleteRoutine(routine);
                    break;
                }
            }
        } else if (const auto task = store_.task(*entry.id)) {
            askToDelete(*task);
        }
    };
    actions.toggle = [this](const SidebarEntry& entry) {
        SidebarOpen::toggle(*UserDefaults::standard(), entry.block);
        refreshSidebar();
    };
    actions.add = [this](const SidebarEntry& entry) {
        if (entry.block == SidebarContent::Block::specialists) {
            showSpecialistSheet(SpecialistSheetRequest{});
        } else {
            store_.setProjectSheet(ProjectSheet{});
        }
    };
    actions.renamed = [this](const Uuid& task, std::optional<std::string> name) {
        // A rebuilt list takes the field away; rename mode stays and the field comes back.
        if (!syncing_) {
            endRename(task, name);
        }
    };
    actions.options = [this](const SidebarEntry& entry, const QPoint& global) {
        for (const Project& project : store_.projects().projects) {
            if (entry.id == project.id) {
                QMenu* menu = SidebarMenus::render(projectMenu(project), this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(global);
                return;
            }
        }
    };
    rowActions_ = actions;
    delegate_ = new SidebarDelegate(*model_, std::move(actions), this);
    list_ = new QListView;
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setDefaultDropAction(Qt::CopyAction);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selected row's small buttons as buttons a screen reader can name and press; they lie
    // over the ones the delegate draws, which stay the pointer's to see.
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(list_->viewport());
        button->setAutoRaise(true);
        button->setStyleSheet("QToolButton { background: transparent; border: none; }");
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
        rowButtons_.push_back(button);
    }
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeRowButtons(); });
    list_->viewport()->installEventFilter(this);
    tick_ = new QTimer(this);
    tick_->setInterval(33);
    clock_ = std::make_unique<QElapsedTimer>();
    clock_->start();
    sideColumn->addWidget(list_, 1);
    empty_ = new QLabel(list_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    // It lies over the whole list, the rows above its text included (New Specialist, New Project,
    // the sections' "+"): the pointer's clicks go through it to them.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    // The offer of a newer version, above the bottom row; it takes no space while there is none.
    if (Updater* updater = Updater::shared()) {
        sideColumn->addWidget(new UpdateNotice(*updater));
    }
    sideColumn->addLayout(bottom);
    split_->addWidget(sidebar);

    // The detail column and the computer panel.
    details_ = new QStackedWidget;
    details_->setMinimumWidth(480);
    home_ = new HomePage(store_, draft_);
    auto* homeColumn = new QWidget;
    // In the stack while still empty: the stack shows the page it is given first, and a page
    // shown outside a window on show lays itself out at once for a size it never has.
    details_->addWidget(homeColumn);
    auto* homeBox = new QVBoxLayout(homeColumn);
    homeBox->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    toolbar->addWidget(new PanelToggle(this));
    homeBox->addLayout(toolbar);
    homeBox->addWidget(home_, 1);
    split_->addWidget(details_);
    inspector_ = new QWidget;
    inspector_->setMinimumWidth(300);
    inspector_->setMaximumWidth(640);
    inspectorBox_ = new QVBoxLayout(inspector_);
    inspectorBox_->setContentsMargins(0, 0, 0, 0);
    // The computer panel itself is made at its first need (see computerPanel()).
    inspector_->hide();
    split_->addWidget(inspector_);
    split_->setSizes({280, 720, 380});
    split_->setCollapsible(1, false);

    connect(search_, &QLineEdit::textChanged, this, [this] { refreshSidebar(); });
    connect(newTaskButton, &QToolButton::clicked, this, [this] { newTask(); });
    connect(plugins, &QPushButton::clicked, this, [this] { openWindow_("plugins"); });
    connect(settings, &QPushButton::clicked, this, [this] { openWindow_("settings"); });
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { clicked(index.row()); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (syncing_ || !index.isValid()) {
                    return;
                }
                if (const auto tag = model_->entry(index.row()).tag()) {
                    store_.setSelection(tag);
                }
            });
    connect(list_, &QListView::customContextMenuRequested, this,
            [this](const QPoint& at) { showMenu(at); });
    connect(tick_, &QTimer::timeout, this, [this] { tick(); });

    for (const auto field : {PrototypeStore::Field::tasks, PrototypeStore::Field::projects,
                             PrototypeStore::Field::specialists, PrototypeStore::Field::marks,
                             PrototypeStore::Field::routines, PrototypeStore::Field::restoring}) {
        tokens_.push_back(store_.observe(field, [this] {
            refreshSidebar();
            routeDetail();
            refreshFiles();
        }));
    }
    tokens_.push_back(store_.observe(PrototypeStore::Field::tasks, [this] { comeForward(); }));
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::projectSheet, [this] { presentSheets(); }));
    tokens_.push_back(
        store_.observe(PrototypeStore::Field::selection, [this] { selectionChanged(); }));
    // The window's colours follow the tokens, light or dark, as the desktop's appearance changes.
    followStyle(this, [this, plugins, settings, newTaskButton, styled = false]() mutable {
        QPalette palette = windowPalette();
        setPalette(palette);
        // Their style sheets keep the palette the buttons had when first drawn: given again here,
        // so they read light on dark as the rows above them do.
        plugins->setPalette(palette);
        settings->setPalette(palette);
        const QColor ink = qColor(Palette::primaryText());
        plugins->setIcon(QIcon(
            Symbol::pixmap("puzzlepiece.extension", kSidebarSymbolSize, ink, devicePixelRatioF())));
        settings->setIcon(
            QIcon(Symbol::pixmap("gearshape", kSidebarSymbolSize, ink, devicePixelRatioF())));
        // The sidebar's bottom row and search field read at the text size, like its rows.
        for (QWidget* text : {static_cast<QWidget*>(plugins), static_cast<QWidget*>(settings),
                              static_cast<QWidget*>(search_)}) {
            text->setFont(qFont(Typography::body()));
        }
        newTaskButton->setIcon(QIcon(
            Symbol::pixmap("square.and.pencil", kSidebarSymbolSize, ink, devicePixelRatioF())));
        setAutoFillBackground(true);
        // The first time, the selection's routing at the end of the construction fills the list.
        if (styled) {
            refreshSidebar();
        }
        styled = true;
    });
    // The tab kept with the window; the launch switch for one run comes with the wiring.
    if (const std::optional<std::string> tab =
            UserDefaults::standard()->string("tovin.computerTab");
        tab && ComputerTabs::fromRaw(*tab)) {
        computerTab_ = *tab;
    }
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

ComputerPanel* MainWindow::computerPanel() {
    if (panel_ != nullptr) {
        return panel_;
    }
    ComputerPanel::Services panelServices;
    panelServices.main = std::make_shared<QtMainExecutor>();
    panelServices.openPreview = [this](const Url& file) {
        if (openPreview_) {
            openPreview_(file);
        }
    };
    panel_ = new ComputerPanel(store_, std::move(panelServices));
    panel_->onTabChanged = [this](ComputerTab tab) {
        setComputerTab(std::string(ComputerTabs::rawValue(tab)));
    };
    permissions_ = new PermissionsMenu(store_, [this]() -> std::optional<Uuid> {
        const std::optional<TovinTask>& task = panel_->task();
        return task ? std::optional<Uuid>(task->id()) : std::nullopt;
    });
    panel_->setLastSlot(permissions_);
    inspectorBox_->addWidget(panel_);
    panel_->setTab(*ComputerTabs::fromRaw(computerTab_));
    refreshFiles();
    return panel_;
}

PermissionsMenu* MainWindow::permissionsMenu() {
    computerPanel();
    return permissions_;
}

void MainWindow::openWindow(const std::string& scene) {
    if (openWindow_) {
        openWindow_(scene);
    }
}

void MainWindow::openPreview(const Url& file) {
    if (openPreview_) {
        openPreview_(file);
    }
}

void MainWindow::setShowsPanel(bool on) {
    showsPanel_ = on;
    if (on) {
        computerPanel();
    }
    inspector_->setVisible(on);
    if (taskPage_ != nullptr) {
        taskPage_->panelChanged();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        store_.startedWriting();
    }
    QWidget::changeEvent(event);
}

void MainWindow::comeForward() {
    std::set<Uuid> waiting;
    for (const TaskEntry& task : store_.tasks()) {
        if (task.state == TaskState::needsYou) {
            waiting.insert(task.id());
        }
    }
    // Only a task that has just begun to wait: the person may have put the window away since.
    const bool fresh = std::any_of(waiting.begin(), waiting.end(),
                                   [&](const Uuid& id) { return !waiting_.contains(id); });
    waiting_ = std::move(waiting);
    if (!fresh || !isVisible()) {
        return;
    }
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    raise();
    activateWindow();
}

bool MainWindow::eventFilter(QObject* object, QEvent* event) {
    if (object == list_->viewport() && event->type() == QEvent::Resize) {
        placeRowButtons();
    }
    return QWidget::eventFilter(object, event);
}

void MainWindow::completeAfterShown() {
    search_->setClearButtonEnabled(true);
    // Ready before the person can ask for it.
    computerPanel();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    presentSheets();
}

}  // namespace tovin
