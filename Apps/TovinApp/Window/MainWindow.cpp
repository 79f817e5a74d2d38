#include "TovinApp/Window/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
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

#include <filesystem>

#include "TovinApp/App/QtMainExecutor.h"
#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/ComputerPanel/PermissionsMenu.h"
#include "TovinApp/ComputerUsage/ThisComputerSection.h"
#include "TovinApp/LiveReply/AtSpiAnnouncer.h"
#include "TovinApp/Projects/ProjectPage.h"
#include "TovinApp/Services/UpdateNotice.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/TaskPage.h"
#include "TovinApp/TaskExporter/TaskExporter.h"
#include "TovinApp/Window/RoutineDetailView.h"
#include "TovinApp/Window/SidebarContent.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarEntries.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/ChatHeader.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/Shimmer.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/Conversation/WorkingIndicator.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/LiveScreen.h"
#include "TovinUI/PanelSection.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString windowText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    inspectorBox->setContentsMargins(0, 0, 0, 0);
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
    inspectorBox->addWidget(panel_);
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
    followStyle(this, [this, plugins, settings, newTaskButton] {
        QPalette palette = windowPalette();
        setPalette(palette);
        const QColor ink = qColor(Palette::primaryText());
        plugins->setIcon(
            QIcon(Symbol::pixmap("puzzlepiece.extension", 16, ink, devicePixelRatioF())));
        settings->setIcon(QIcon(Symbol::pixmap("gearshape", 16, ink, devicePixelRatioF())));
        newTaskButton->setIcon(
            QIcon(Symbol::pixmap("square.and.pencil", 16, ink, devicePixelRatioF())));
        setAutoFillBackground(true);
        refreshSidebar();
    });
    // The tab kept with the window; the launch switch for one run comes with the wiring.
    if (const std::optional<std::string> tab =
            UserDefaults::standard()->string("tovin.computerTab");
        tab && ComputerTabs::fromRaw(*tab)) {
        computerTab_ = *tab;
    }
    panel_->setTab(*ComputerTabs::fromRaw(computerTab_));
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
    for (const TovinTask& task : store_.tasks()) {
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
    // Project rows draw their own selection (and their options button with it).
    refreshSidebar();
    routeDetail();
    refreshFiles();
}

void MainWindow::refreshFiles() {
    std::optional<TovinTask> task;
    const std::optional<SidebarItem> selection = store_.selection();
    if (selection && selection->kind == SidebarItem::Kind::task && selection->id) {
        task = store_.task(*selection->id);
    }
    panel_->setTask(task);
    permissions_->refresh();
}

FolderTree* MainWindow::folderTree() const {
    const std::optional<TovinTask>& task = panel_->task();
    if (!task || !task->folder) {
        return nullptr;
    }
    return panel_->treeOf(*task->folder);
}

void MainWindow::showSelectionInList() {
    syncing_ = true;
    const std::optional<SidebarItem> selection = store_.selection();
    const int row = selection ? model_->rowOf(*selection) : -1;
    if (row < 0) {
        list_->selectionModel()->clear();
    } else {
        const QModelIndex index = model_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    syncing_ = false;
    placeRowButtons();
}

void MainWindow::placeRowButtons() {
    for (QToolButton* button : rowButtons_) {
        button->hide();
        button->disconnect(this);
    }
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.front().row() >= model_->rowCount()) {
        return;
    }
    const SidebarEntry entry = model_->entry(selected.front().row());
    const auto buttons = SidebarDelegate::rowButtons(
        entry, list_->visualRect(model_->index(selected.front().row())));
    for (std::size_t i = 0; i < buttons.size() && i < rowButtons_.size(); ++i) {
        QToolButton* button = rowButtons_[i];
        const SidebarDelegate::RowButton& made = buttons[i];
        button->setGeometry(made.area);
        button->setToolTip(windowText(loc(made.help)));
        button->setAccessibleName(QString::fromStdString(made.title));
        const auto action = made.kind == SidebarDelegate::RowButton::Kind::unpin
                                ? rowActions_.unpin
                                : rowActions_.remove;
        connect(button, &QToolButton::clicked, this, [action, entry] {
            if (action) {
                action(entry);
            }
        });
        button->show();
    }
}

bool MainWindow::eventFilter(QObject* object, QEvent* event) {
    if (object == list_->viewport() && event->type() == QEvent::Resize) {
        placeRowButtons();
    }
    return QWidget::eventFilter(object, event);
}

void MainWindow::setAssistantPicker(std::function<QWidget*()> make) {
    assistantPicker_ = std::move(make);
    if (assistantPicker_) {
        home_->setAssistantPicker(assistantPicker_());
    }
}

void MainWindow::setHelpConnector(std::shared_ptr<HelpConnector> connector) {
    helpConnector_ = std::move(connector);
    remakeTaskPage();
}

void MainWindow::setVoice(Dictation* dictation, std::shared_ptr<WalkthroughBar> bar) {
    dictation_ = dictation;
    bar_ = std::move(bar);
    remakeTaskPage();
}

// Called by the app's wiring, never from inside the page: the old page goes at once, letting go of
// the approval it showed before the new one claims it.
void MainWindow::remakeTaskPage() {
    if (projectPage_ != nullptr) {
        details_->removeWidget(projectPage_);
        delete projectPage_;
        projectPage_ = nullptr;
        if (taskPage_ == nullptr) {
            routeDetail();
        }
    }
    if (taskPage_ != nullptr) {
        details_->removeWidget(taskPage_);
        delete taskPage_;
        taskPage_ = nullptr;
        routeDetail();
    }
}

void MainWindow::routeDetail() {
    const std::optional<SidebarItem> selection = store_.selection();
    // The routine page stays while a routine is shown, so what the person typed survives the
    // store's changes; it goes with the routine.
    std::optional<Routine> routine;
    if (selection && selection->kind == SidebarItem::Kind::routine && selection->id) {
        for (const Routine& each : store_.routines()) {
            if (each.id() == *selection->id) {
                routine = each;
                break;
            }
        }
    }
    // The project page likewise stays while its project is shown, for what is typed into it.
    std::optional<Project> project;
    if (selection && selection->kind == SidebarItem::Kind::project && selection->id) {
        for (const Project& each : store_.projects().projects) {
            if (each.id == *selection->id) {
                project = each;
                break;
            }
        }
    }
    for (int i = details_->count() - 1; i >= 1; --i) {
        QWidget* page = details_->widget(i);
        if (page == taskPage_ || (page == routinePage_ && routine) ||
            (page == projectPage_ && project && projectPage_->project().id == project->id)) {
            continue;
        }
        if (page == routinePage_) {
            routinePage_ = nullptr;
        }
        if (page == projectPage_) {
            projectPage_ = nullptr;
        }
        details_->removeWidget(page);
        page->deleteLater();
    }
    QWidget* page = nullptr;
    if (selection && selection->kind == SidebarItem::Kind::task && selection->id) {
        if (const auto task = store_.task(*selection->id)) {
            if (taskPage_ == nullptr) {
                if (!announcer_) {
                    announcer_ = std::make_shared<AtSpiAnnouncer>(this);
                }
                TaskPage::Services services;
                services.main = store_.mainExecutor();
                services.connector = helpConnector_;
                services.dictation = dictation_;
                services.bar = bar_;
                services.announcer = announcer_;
                services.showsPanel = [this] { return showsPanel_; };
                services.setShowsPanel = [this](bool on) { setShowsPanel(on); };
                services.setComputerTab = [this](const std::string& tab) { setComputerTab(tab); };
                services.openPreview = [this](const Url& file) {
                    if (openPreview_) {
                        openPreview_(file);
                    }
                };
                services.remember = [this] { openWindow_("memory"); };
                services.assistantPicker = assistantPicker_;
                services.pageSection = [this](const Url& page, int reload) -> PageSection* {
                    return pageSection_ ? pageSection_(page, reload) : nullptr;
                };
                taskPage_ = new TaskPage(store_, std::move(services));
                details_->addWidget(taskPage_);
            }
            taskPage_->setTask(*task);
            details_->setCurrentWidget(taskPage_);
            setWindowTitle(QString::fromStdString(taskPage_->title()));
            return;
        }
    } else if (project) {
        if (projectPage_ == nullptr) {
            ProjectPage::Services services;
            services.dictation = dictation_;
            services.assistantPicker = assistantPicker_;
            projectPage_ = new ProjectPage(store_, *project, std::move(services));
            details_->addWidget(projectPage_);
        } else {
            projectPage_->setProject(*project);
        }
        details_->setCurrentWidget(projectPage_);
        setWindowTitle(QString::fromStdString(project->name));
        return;
    } else if (routine) {
        if (routinePage_ == nullptr) {
            routinePage_ = new RoutineDetailView(store_, *routine);
            details_->addWidget(routinePage_);
        } else {
            routinePage_->setRoutine(*routine);
        }
        details_->setCurrentWidget(routinePage_);
        setWindowTitle(routinePage_->windowTitle());
        return;
    }
    setWindowTitle(windowText(loc("Tovin")));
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

    std::vector<SidebarEntry> entries =
        SidebarEntry::make(content, store_, SidebarOpen::read(*UserDefaults::standard()),
                           renamingTask_, now, dates, style.timeZone);
    rows_.clear();
    bool running = false;
    for (const SidebarEntry& entry : entries) {
        if (entry.kind == SidebarEntry::Kind::task) {
            rows_.push_back(entry.row);
            running = running || entry.row.state == TaskState::running;
        }
    }

    syncing_ = true;
    if (editorFor_ && editorFor_ != renamingTask_) {
        const int row = model_->rowOf(SidebarItem::task(*editorFor_));
        if (row >= 0) {
            list_->closePersistentEditor(model_->index(row));
        }
        editorFor_.reset();
    }
    model_->setEntries(std::move(entries));
    if (renamingTask_) {
        const int row = model_->rowOf(SidebarItem::task(*renamingTask_));
        if (row < 0) {
            renamingTask_.reset();
        } else if (!list_->isPersistentEditorOpen(model_->index(row))) {
            list_->openPersistentEditor(model_->index(row));
            if (QWidget* field = list_->indexWidget(model_->index(row))) {
                field->setFocus();
            }
            editorFor_ = renamingTask_;
        }
    }
    syncing_ = false;
    showSelectionInList();
    if (running && !tick_->isActive()) {
        tick_->start();
    } else if (!running) {
        tick_->stop();
    }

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

bool MainWindow::animates() const {
    return tick_->isActive();
}

void MainWindow::tick() {
    delegate_->setPhase(static_cast<double>(clock_->elapsed()) / 1000.0);
    // Only the badges of running rows on screen are drawn again.
    const QRect visible = list_->viewport()->rect();
    const int first = std::max(0, list_->indexAt(visible.topLeft()).row());
    for (int row = first; row < model_->rowCount(); ++row) {
        const QRect rect = list_->visualRect(model_->index(row));
        if (rect.top() > visible.bottom()) {
            break;
        }
        const SidebarEntry& entry = model_->entry(row);
        if (entry.kind == SidebarEntry::Kind::task && entry.row.state == TaskState::running) {
            list_->viewport()->update(rect.left(), rect.top(), 48, rect.height());
        }
    }
}

void MainWindow::applyLaunchSwitches(const std::optional<std::string>& sheet,
                                     const std::optional<std::string>& specialist,
                                     const std::optional<std::string>& computerTab) {
    const std::vector<Specialist> others = store_.specialists().others();
    if (sheet == "new") {
        specialistSheet_ = SpecialistSheetRequest{};
    } else if (sheet == "edit") {
        SpecialistSheetRequest request;
        if (!others.empty()) {
            request.editing = others.front();
        }
        specialistSheet_ = request;
    }
    if (specialist) {
        std::optional<Uuid> chosen;
        for (const Specialist& each : others) {
            if (each.name == *specialist) {
                chosen = each.id;
                break;
            }
        }
        store_.setNextSpecialist(chosen);
    }
    if (computerTab && ComputerTabs::fromRaw(*computerTab)) {
        computerTab_ = *computerTab;
    }
    panel_->setTab(*ComputerTabs::fromRaw(computerTab_));
}

void MainWindow::setComputerTab(const std::string& tab) {
    const std::optional<ComputerTab> known = ComputerTabs::fromRaw(tab);
    if (!known) {
        return;
    }
    computerTab_ = tab;
    panel_->setTab(*known);
    try {
        UserDefaults::standard()->set("tovin.computerTab", tab);
    } catch (const std::exception&) {
        // Defaults that can't be written keep the tab for this run only.
    }
}

void MainWindow::clicked(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    const SidebarEntry entry = model_->entry(row);
    switch (entry.kind) {
        case SidebarEntry::Kind::newTask:
            newTask();
            break;
        case SidebarEntry::Kind::specialist:
            store_.setNextSpecialist(entry.id);
            newTask();
            break;
        case SidebarEntry::Kind::newSpecialist:
            showSpecialistSheet(SpecialistSheetRequest{});
            break;
        case SidebarEntry::Kind::newProject:
            store_.setProjectSheet(ProjectSheet{});
            break;
        default:
            break;
    }
}

void MainWindow::showMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) {
        return;
    }
    const SidebarEntry entry = model_->entry(index.row());
    if (!entry.id) {
        return;
    }
    std::optional<MenuItems> items;
    switch (entry.kind) {
        case SidebarEntry::Kind::task:
            if (const auto task = store_.task(*entry.id)) {
                items = rowMenu(*task);
            }
            break;
        case SidebarEntry::Kind::project:
            for (const Project& project : store_.projects().projects) {
                if (project.id == *entry.id) {
                    items = projectMenu(project);
                    break;
                }
            }
            break;
        case SidebarEntry::Kind::specialist:
            items = specialistMenu(store_.specialists().specialist(*entry.id));
            break;
        case SidebarEntry::Kind::routine:
            for (const Routine& routine : store_.routines()) {
                if (routine.id() == *entry.id) {
                    items = routineMenu(routine);
                    break;
                }
            }
            break;
        default:
            break;
    }
    if (items) {
        QMenu* menu = SidebarMenus::render(*items, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    }
}

SidebarMenuHost MainWindow::menuHost() {
    SidebarMenuHost host;
    host.startRename = [this](const Uuid& task) { startRename(task); };
    host.askToDelete = [this](const TovinTask& task) { askToDelete(task); };
    host.askToRenameProject = [this](const Project& project) { askToRenameProject(project); };
    host.askToDeleteProject = [this](const Project& project) { askToDeleteProject(project); };
    host.askToDeleteRoutine = [this](const Routine& routine) { askToDeleteRoutine(routine); };
    host.editSpecialist = [this](const Specialist& specialist) {
        showSpecialistSheet(SpecialistSheetRequest{Uuid::random(), specialist});
    };
    host.exportMarkdown = [this](const TovinTask& task) {
        TaskExporter::save(task, TaskExporter::Format::markdown, this);
    };
    host.exportJson = [this](const TovinTask& task) {
        TaskExporter::save(task, TaskExporter::Format::json, this);
    };
    host.newTask = [this] { newTask(); };
    host.reveal = [](const std::filesystem::path& folder) { ExternalOpen::reveal({folder}); };
    return host;
}

MenuItems MainWindow::rowMenu(const TovinTask& task) {
    return SidebarMenus::rowMenu(store_, menuHost(), task);
}

MenuItems MainWindow::projectMenu(const Project& project) {
    return SidebarMenus::projectMenu(store_, menuHost(), project);
}

MenuItems MainWindow::specialistMenu(const Specialist& specialist) {
    return SidebarMenus::specialistMenu(store_, menuHost(), specialist);
}

MenuItems MainWindow::routineMenu(const Routine& routine) {
    return SidebarMenus::routineMenu(store_, menuHost(), routine);
}

void MainWindow::askToRenameProject(const Project& project) {
    if (renameDialog_) {
        renameDialog_->close();
    }
    newName_ = project.name;
    renaming_ = project;
    const Uuid id = project.id;
    auto* dialog = new RenameProjectSheet(this, newName_, [this, id](const std::string& name) {
        ProjectList projects = store_.projects();
        projects.rename(id, name);
        store_.setProjects(std::move(projects));
    });
    connect(dialog->nameField(), &QLineEdit::textChanged, this,
            [this](const QString& text) { newName_ = text.toStdString(); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (renameDialog_ == dialog) {
            renameDialog_ = nullptr;
            renaming_.reset();
        }
    });
    renameDialog_ = dialog;
    dialog->open();
}

void MainWindow::askToDeleteProject(const Project& project) {
    if (projectDialog_) {
        projectDialog_->close();
    }
    deletingProject_ = project;
    const Uuid id = project.id;
    auto* dialog = new ConfirmSheet(
        this, loc("Delete this project?"),
        SidebarDialogs::deleteProjectMessage(project.folder.lastPathComponent()), loc("Cancel"),
        loc("Delete Project"), [this, id] { store_.deleteProject(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (projectDialog_ == dialog) {
            projectDialog_ = nullptr;
            deletingProject_.reset();
        }
    });
    projectDialog_ = dialog;
    dialog->open();
}

void MainWindow::showSpecialistSheet(const SpecialistSheetRequest& request) {
    specialistSheet_ = request;
    presentSheets();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    presentSheets();
}

void MainWindow::presentSheets() {
    // A sheet hangs from a window on screen: requests made before that (the launch switches)
    // wait for it.
    if (!isVisible()) {
        return;
    }
    if (specialistSheet_ && specialistSheetShown_ != specialistSheet_->id) {
        if (specialistSheetView_) {
            specialistSheetView_->close();
        }
        Sheet* sheet = SidebarSheets::specialistSheet(store_, *specialistSheet_, this);
        const Uuid shown = specialistSheet_->id;
        specialistSheetShown_ = shown;
        connect(sheet, &QDialog::finished, this, [this, shown] {
            if (specialistSheet_ && specialistSheet_->id == shown) {
                specialistSheetView_ = nullptr;
                specialistSheet_.reset();
                specialistSheetShown_.reset();
            }
        });
        specialistSheetView_ = sheet;
        sheet->open();
    }
    const std::optional<ProjectSheet>& request = store_.projectSheet();
    if (request && projectSheetShown_ != request->id) {
        if (projectSheetView_) {
            projectSheetView_->close();
        }
        Sheet* sheet = SidebarSheets::newProjectSheet(store_, *request, this);
        const Uuid shown = request->id;
        projectSheetShown_ = shown;
        connect(sheet, &QDialog::finished, this, [this, shown] {
            if (store_.projectSheet() && store_.projectSheet()->id == shown) {
                projectSheetView_ = nullptr;
                projectSheetShown_.reset();
                store_.setProjectSheet(std::nullopt);
            }
        });
        projectSheetView_ = sheet;
        sheet->open();
    } else if (!request && projectSheetView_) {
        projectSheetShown_.reset();
        projectSheetView_->close();
    }
}

void MainWindow::startRename(const Uuid& task) {
    renamingTask_ = task;
    refreshSidebar();
}

void MainWindow::endRename(const Uuid& task, const std::optional<std::string>& name) {
    if (renamingTask_ != task) {
        return;
    }
    renamingTask_.reset();
    if (name) {
        store_.rename(task, *name);
    }
    refreshSidebar();
}

void MainWindow::askToDelete(const TovinTask& task) {
    if (deleteDialog_) {
        deleteDialog_->close();
    }
    deletingTask_ = task;
    const Uuid id = task.id();
    auto* dialog = new ConfirmSheet(this, SidebarDialogs::deleteTaskTitle(task.title),
                                    loc(SidebarDialogs::deleteTaskMessage), loc("Keep"),
                                    SidebarDialogs::deleteTaskButton(hasEnded(task.state)),
                                    [this, id] { store_.deleteTask(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (deleteDialog_ == dialog) {
            deleteDialog_ = nullptr;
            deletingTask_.reset();
        }
    });
    deleteDialog_ = dialog;
    dialog->open();
}

void MainWindow::askToDeleteRoutine(const Routine& routine) {
    if (routineDialog_) {
        routineDialog_->close();
    }
    deletingRoutine_ = routine;
    const Uuid id = routine.id();
    auto* dialog = new ConfirmSheet(
        this, loc("Delete this routine?"), SidebarDialogs::deleteRoutineMessage(routine.request),
        loc("Cancel"), loc("Delete Routine"), [this, id] { store_.deleteRoutine(id); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (routineDialog_ == dialog) {
            routineDialog_ = nullptr;
            deletingRoutine_.reset();
        }
    });
    routineDialog_ = dialog;
    dialog->open();
}

}  // namespace tovin
