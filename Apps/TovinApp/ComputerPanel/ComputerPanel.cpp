#include "TovinApp/ComputerPanel/ComputerPanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "TovinApp/ComputerPanel/StepSummary.h"
#include "TovinApp/ComputerUsage/ThisComputerSection.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/Services/QtMainExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Activity/TaskActivity.h"
#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinDaemon/Browsing/PersonChrome.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Card.h"
#include "TovinUI/ComputerParts/ActivityList.h"
#include "TovinUI/ComputerParts/CommandCard.h"
#include "TovinUI/ComputerParts/ComputerStateBadge.h"
#include "TovinUI/Conversation/PlanChecklist.h"
#include "TovinUI/Conversation/StepLine.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/LiveScreen.h"
#include "TovinUI/PanelSection.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

namespace Model = ComputerPanelModel;

QString panelText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Task-derived texts are never read as markup.
QLabel* plain(std::string_view text, const FontToken& font, const AdaptiveColor& color,
              bool wraps = true) {
    auto* label = new QLabel(panelText(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setFont(qFont(font));
    setTextColor(label, qColor(color));
    return label;
}

// A symbol and a text in a row.
QWidget* symbolLabel(std::string_view symbol, std::string_view text, const FontToken& font,
                     const AdaptiveColor& color) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* icon = new QLabel;
    const int side = QFontMetrics(qFont(font)).ascent();
    icon->setPixmap(Symbol::pixmap(symbol, side, qColor(color), 2));
    icon->setFixedSize(side, side);
    icon->setScaledContents(true);
    box->addWidget(icon);
    QLabel* label = plain(text, font, Palette::primaryText());
    box->addWidget(label, 1);
    return row;
}

}  // namespace

ComputerPanel::ComputerPanel(PrototypeStore& store, Services services, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)) {
    if (!services_.defaults) {
        services_.defaults = UserDefaults::standard();
    }
    if (!services_.personChrome) {
        services_.personChrome = [] { return PersonChrome::chosen(); };
    }
    if (services_.trajectories.empty()) {
        services_.trajectories = TaskActivity::defaultRoot();
    }
    if (services_.tasks.empty()) {
        services_.tasks = PersonFiles::appTasks();
    }
    if (!services_.reader) {
        services_.reader = [](std::function<void()> job) {
            QThreadPool::globalInstance()->start(std::move(job));
        };
    }
    if (!services_.main) {
        services_.main = store_.mainExecutor();
    }
    if (!services_.main) {
        services_.main = std::make_shared<QtMainExecutor>();
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(16);
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    heading_ = new QLabel(panelText(loc("Computer")));
    headerRow->addWidget(heading_);
    headerRow->addStretch(1);
    headerBox_ = new QVBoxLayout;
    headerRow->addLayout(headerBox_);
    outer->addWidget(header);

    tabRow_ = new QWidget;
    tabRow_->setAccessibleName(panelText(loc("View")));
    auto* tabBox = new QHBoxLayout(tabRow_);
    tabBox->setContentsMargins(0, 0, 0, 0);
    tabBox->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    for (const ComputerTab tab : ComputerTabs::all) {
        auto* button = new QToolButton;
        button->setText(panelText(loc(ComputerTabs::title(tab))));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabs_->addButton(button, static_cast<int>(tab));
        tabBox->addWidget(button);
    }
    connect(tabs_, &QButtonGroup::idClicked, this,
            [this](int id) { chooseTab(static_cast<ComputerTab>(id)); });
    outer->addWidget(tabRow_);

    scroller_ = new QScrollArea;
    scroller_->setWidgetResizable(true);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    contentBox_ = new QVBoxLayout(content_);
    contentBox_->setContentsMargins(0, 0, 0, 0);
    contentBox_->setSpacing(16);
    scroller_->setWidget(content_);
    outer->addWidget(scroller_, 1);

    keeper_ = new QWidget(this);
    keeper_->hide();
    thisComputer_ = new ThisComputerSection({.main = services_.main}, keeper_);

    showsDetails_ = services_.defaults->boolean("tovin.showDetails");
    QPointer<ComputerPanel> self(this);
    detailsWatch_ = services_.defaults->observe([self](const std::string& key) {
        if (key != "tovin.showDetails") {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    const bool on = self->services_.defaults->boolean("tovin.showDetails");
                    if (on != self->showsDetails_) {
                        self->showsDetails_ = on;
                        self->rebuild();
                    }
                }
            },
            Qt::QueuedConnection);
    });
    for (const auto field : {PrototypeStore::Field::takenOver, PrototypeStore::Field::settings,
                             PrototypeStore::Field::tasks}) {
        tokens_.push_back(store_.observe(field, [this] { rebuild(); }));
    }
    followStyle(this, [this] {
        heading_->setFont(qFont(Typography::title()));
        setTextColor(heading_, qColor(Palette::primaryText()));
        // The chosen segment stands out in either appearance.
        tabRow_->setStyleSheet(
            QString("QToolButton { padding: 3px; border: 1px solid %1; color: %2; }"
                    "QToolButton:checked { background: %3; color: %4; }")
                .arg(qColor(Palette::quietFill()).name(), qColor(Palette::primaryText()).name(),
                     qColor(Palette::accent()).name(), qColor(Palette::onAccent()).name()));
    });
    tabs_->button(static_cast<int>(tab_))->setChecked(true);
    refreshHeader();
    rebuild();
    refreshReads();
}

ComputerPanel::~ComputerPanel() = default;

void ComputerPanel::setTask(const TovinTask* task) {
    if (task == nullptr) {
        setTask(std::optional<TovinTask>());
        return;
    }
    if (!task_ || task->status.size() > keptStatusBytes) {
        // The panel shows a running task's status alone: of a whole reply it keeps the beginning.
        setTask(std::optional<TovinTask>(viewCopy(*task)));
        return;
    }
    *task_ = *task;
    taskChanged();
}

void ComputerPanel::setTask(std::optional<TovinTask> task) {
    // Taken over, not copied again: a finished task may carry a whole reply.
    task_ = std::move(task);
    taskChanged();
}

void ComputerPanel::taskChanged() {
    if (const std::optional<ComputerTab> forward = follow_.observe(Model::isActive(task_))) {
        if (*forward != tab_) {
            chooseTab(*forward);
            refreshReads();
            refreshHeader();
            return;
        }
    }
    refreshHeader();
    refreshReads();
    rebuild();
}

void ComputerPanel::setTab(ComputerTab tab) {
    if (tab == tab_) {
        return;
    }
    tab_ = tab;
    tabs_->button(static_cast<int>(tab))->setChecked(true);
    rebuild();
}

void ComputerPanel::chooseTab(ComputerTab tab) {
    setTab(tab);
    tabs_->button(static_cast<int>(tab))->setChecked(true);
    if (onTabChanged) {
        onTabChanged(tab);
    }
}

void ComputerPanel::setLastSlot(QWidget* view) {
    delete lastSlot_;
    lastSlot_ = view;
    rebuild();
}

QAbstractButton* ComputerPanel::tabButton(ComputerTab tab) const {
    return tabs_->button(static_cast<int>(tab));
}

void ComputerPanel::refreshHeader() {
    const Model::Badge badge = Model::state(task_);
    if (badge_ != nullptr && badge.text == badgeText_) {
        return;
    }
    delete badge_;
    badgeText_ = badge.text;
    badge_ = new ComputerStateBadge(badge.text, badge.tint);
    headerBox_->addWidget(badge_);
}

// The audit and the own folder, read again only for a new task or a new step; a read that lands
// once the key has moved on is dropped, so the rows always belong to the task shown.
void ComputerPanel::refreshReads() {
    const std::string key = Model::readKey(task_);
    if (key == readKey_) {
        return;
    }
    readKey_ = key;
    if (!task_) {
        logged_.clear();
        ownFolder_.reset();
        return;
    }
    const std::string assistant = store_.specialist(task_->id()).name;
    QPointer<ComputerPanel> self(this);
    services_.reader([self, key, id = task_->id(), assistant, root = services_.trajectories,
                      tasks = services_.tasks] {
        std::vector<ActivityRow> rows = Model::rows(TaskActivity::read(id, root), assistant);
        std::optional<Url> own = Model::ownFolder(id, tasks);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, rows = std::move(rows), own = std::move(own)]() mutable {
                if (!self || self->readKey_ != key) {
                    return;
                }
                const bool changed = rows != self->logged_ || own != self->ownFolder_;
                self->logged_ = std::move(rows);
                self->ownFolder_ = std::move(own);
                if (changed) {
                    self->rebuild();
                }
            },
            Qt::QueuedConnection);
    });
}

QWidget* ComputerPanel::section(const std::string& title, QWidget* content) {
    sections_.push_back(title);
    return new PanelSection(title, content);
}

void ComputerPanel::rebuild() {
    Trace::count("RightColumn");
    // The kept views go back to the keeper; the rest goes.
    for (QWidget* kept : std::initializer_list<QWidget*>{screen_, thisComputer_, lastSlot_}) {
        if (kept != nullptr) {
            kept->setParent(keeper_);
        }
    }
    for (auto& [key, tree] : trees_) {
        tree->setParent(keeper_);
    }
    while (QLayoutItem* item = contentBox_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: a button of it may be the one whose click brought this redraw.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    screenButton_ = nullptr;
    caption_ = nullptr;
    activityList_ = nullptr;
    sections_.clear();

    QWidget* shown = nullptr;
    switch (tab_) {
        case ComputerTab::browser:
            shown = screenTab();
            break;
        case ComputerTab::files:
            shown = filesTab();
            break;
        case ComputerTab::commands:
            shown = commandsTab();
            break;
        case ComputerTab::activity:
            shown = activityTab();
            break;
    }
    contentBox_->addWidget(shown);
    if (lastSlot_ != nullptr) {
        contentBox_->addWidget(lastSlot_);
        lastSlot_->show();
    }
    contentBox_->addStretch(1);
}

// ---- Screen

QWidget* ComputerPanel::screenTab() {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    const bool active = Model::isActive(task_);
    if (task_ && taskScreen_ == nullptr) {
        delete screen_;
        taskScreen_ = new TaskScreen(store_, *task_, false, nullptr, services_.screenWorker);
        screen_ = new LiveScreen(active, taskScreen_);
    } else if (screen_ == nullptr) {
        screen_ = new LiveScreen;
    }
    if (task_ && taskScreen_ != nullptr) {
        taskScreen_->setTask(*task_);
    }
    screen_->setActive(active && taskScreen_ != nullptr);
    box->addWidget(screen_);
    screen_->show();
    if (active) {
        auto* status = new QWidget;
        auto* row = new QHBoxLayout(status);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* dot = new QLabel;
        dot->setPixmap(Symbol::pixmap("circle.fill", 8, qColor(tint(task_->state)), 2));
        dot->setFixedSize(8, 8);
        dot->setScaledContents(true);
        row->addWidget(dot);
        QLabel* text = plain(task_->status, Typography::status(), Palette::secondaryText(), false);
        text->setObjectName("statusLine");
        row->addWidget(text, 1);
        box->addWidget(status);
    }

    auto* captionCard = new QWidget;
    auto* cardRow = new QHBoxLayout(captionCard);
    cardRow->setContentsMargins(12, 12, 12, 12);
    cardRow->setSpacing(8);
    caption_ = plain(BrowserWords::named(loc(Model::caption(task_, services_.personChrome()))),
                     Typography::status(), Palette::secondaryText());
    cardRow->addWidget(caption_, 1);
    const Model::ScreenButton button = Model::screenButton(task_, store_.takenOver());
    if (button != Model::ScreenButton::none) {
        const bool handBack = button == Model::ScreenButton::handBack;
        auto* push =
            new QPushButton(Symbol::icon(handBack ? "arrow.uturn.backward" : "hand.point.up.left"),
                            panelText(loc(handBack ? "Hand Back" : "Take Over")));
        push->setToolTip(panelText(loc(handBack ? "Let Tovin continue from here"
                                                : "Bring Tovin’s browser forward and use it "
                                                  "yourself")));
        const Uuid id = task_->id();
        connect(push, &QPushButton::clicked, this, [this, id, handBack] {
            if (handBack) {
                store_.handBack(id);
            } else {
                store_.takeOver(id);
            }
        });
        cardRow->addWidget(push);
        screenButton_ = push;
    }
    box->addWidget(card(captionCard, 8));
    return column;
}

// ---- Commands

QWidget* ComputerPanel::commandsTab() {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    const std::vector<Model::CommandRun> runs = Model::commandSteps(task_);
    if (!runs.empty()) {
        for (const Model::CommandRun& run : runs) {
            box->addWidget(new CommandCard(run.command, run.output, run.failed));
        }
        return column;
    }
    auto* empty = new QWidget;
    auto* inner = new QVBoxLayout(empty);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(8);
    inner->setAlignment(Qt::AlignHCenter);
    auto* symbol = new QLabel;
    const int side = QFontMetrics(qFont(Typography::title())).height();
    symbol->setPixmap(Symbol::pixmap("chevron.left.forwardslash.chevron.right", side,
                                     qColor(Palette::secondaryText()), 2));
    symbol->setFixedSize(side, side);
    symbol->setScaledContents(true);
    inner->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = plain(loc("No commands yet"), Typography::headline(), Palette::primaryText());
    title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(title);
    const bool allowed = store_.settings().assistant.commands;
    QLabel* hint = plain(loc(allowed ? "Commands Tovin runs for this task show here, with what "
                                       "they printed."
                                     : "Commands are off. Tovin can run them in a safe space "
                                       "when you turn them on."),
                         Typography::status(), Palette::secondaryText());
    hint->setAlignment(Qt::AlignHCenter);
    hint->setObjectName("commandsHint");
    inner->addWidget(hint);
    if (!allowed) {
        auto* open = new QPushButton(panelText(loc("Open Settings")));
        open->setObjectName("openSettings");
        connect(open, &QPushButton::clicked, this,
                [this] { store_.openSettings(SettingsPart::assistant); });
        inner->addWidget(open, 0, Qt::AlignHCenter);
    }
    box->addWidget(card(empty, 16));
    return column;
}

// ---- Activity

QWidget* ComputerPanel::activityTab() {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(16);
    if (Model::hasProgress(task_)) {
        QWidget* progress = nullptr;
        if (task_->plan && !task_->plan->empty()) {
            progress = new PlanChecklist(*task_->plan);
        } else {
            progress = new QWidget;
            auto* lines = new QVBoxLayout(progress);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(8);
            for (const StepSummary::Line& line : StepSummary::lines(Model::assistantSteps(task_))) {
                lines->addWidget(new StepLine(line.text, TaskStep::Status::done, line.icon,
                                              std::nullopt, false));
            }
            if (task_->state == TaskState::running) {
                lines->addWidget(new StepLine(task_->status, TaskStep::Status::active, std::nullopt,
                                              std::nullopt, false));
            }
        }
        box->addWidget(section("Progress", progress));
    }
    activityList_ = new ActivityList(Model::activityEntries(logged_, task_));
    box->addWidget(section("Activity", activityList_));
    if (task_ && task_->usage) {
        const TaskUsage& usage = *task_->usage;
        auto* use = new QWidget;
        auto* rows = new QVBoxLayout(use);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        rows->addWidget(symbolLabel(usage.onThisComputer ? "desktopcomputer" : "cloud",
                                    usage.assistant, Typography::status(),
                                    Palette::secondaryText()));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        int at = 0;
        for (const Model::UsageRow& row : Model::usageRows(usage)) {
            QLabel* title = plain(loc(row.title), Typography::caption(), Palette::secondaryText());
            QLabel* value = plain(row.value, Typography::caption(), Palette::secondaryText());
            value->setObjectName(QString::fromStdString("usage" + row.title));
            if (!row.help.empty()) {
                title->setToolTip(panelText(loc(row.help)));
                value->setToolTip(panelText(loc(row.help)));
            }
            grid->addWidget(title, at, 0, Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(value, at, 1);
            ++at;
        }
        grid->setColumnStretch(1, 1);
        rows->addLayout(grid);
        box->addWidget(section("Assistant", use));
    }
    thisComputer_->setBusy(
        std::any_of(store_.tasks().begin(), store_.tasks().end(),
                    [](const TaskEntry& task) { return task.state == TaskState::running; }));
    box->addWidget(thisComputer_);
    thisComputer_->show();
    if (showsDetails_ && task_) {
        auto* details = new QWidget;
        auto* lines = new QVBoxLayout(details);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        const text::DateText dates = services_.dates.value_or(text::DateText::current());
        const std::vector<std::string> shown = Model::detailLines(*task_, dates);
        if (shown.empty()) {
            lines->addWidget(plain(loc("What the assistant does shows here, line by line."),
                                   Typography::status(), Palette::secondaryText()));
        } else {
            for (const std::string& line : shown) {
                QLabel* label = plain(line, Typography::output(), Palette::secondaryText());
                label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                lines->addWidget(label);
            }
            auto* copy = new QPushButton(Symbol::icon("doc.on.doc"), panelText(loc("Copy All")));
            copy->setObjectName("copyAll");
            connect(copy, &QPushButton::clicked, this, [this] { copyAll(); });
            lines->addWidget(copy, 0, Qt::AlignLeft);
        }
        box->addWidget(section("Details", details));
    }
    return column;
}

std::string ComputerPanel::copyAllText() const {
    if (!task_) {
        return {};
    }
    return Model::copyAllText(*task_, services_.dates.value_or(text::DateText::current()));
}

void ComputerPanel::copyAll() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(copyAllText()));
}

// ---- Files

FolderTree* ComputerPanel::tree(const Url& root, std::optional<std::string> title, int version,
                                bool open) {
    const std::string key = root.string() + "\n" + title.value_or("");
    treesUsed_.insert(key);
    if (const auto found = trees_.find(key); found != trees_.end()) {
        found->second->setVersion(version);
        found->second->show();
        return found->second;
    }
    auto* made = new FolderTree(root.filePath(), std::move(title), version, open,
                                FolderTree::Actions::desktop([this](const Url& file) {
                                    if (services_.openPreview) {
                                        services_.openPreview(file);
                                    }
                                }));
    trees_.emplace(key, made);
    return made;
}

QWidget* ComputerPanel::filesTab() {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(16);
    const int version = task_ ? static_cast<int>(task_->steps.size()) : 0;
    treesUsed_.clear();

    auto* context = new QWidget;
    auto* lines = new QVBoxLayout(context);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(plain(loc("Folders"), Typography::caption(), Palette::secondaryText(), false));
    head->addStretch(1);
    head->addWidget(plain(loc("Click a file to preview it"), Typography::caption(),
                          Palette::secondaryText(), false));
    lines->addLayout(head);
    const std::vector<Url> folders =
        Model::folders(task_, task_ ? store_.project(task_->id()) : std::nullopt);
    for (const Url& folder : folders) {
        lines->addWidget(
            tree(folder, std::nullopt, version, Model::startsOpen(folder, task_, folders)));
    }
    if (ownFolder_) {
        lines->addWidget(tree(*ownFolder_, "This task’s folder", version, true));
    }
    if (folders.empty() && !ownFolder_) {
        QLabel* none = plain(loc("This task has no folder yet. Choose “Work in a project” to give "
                                 "it one."),
                             Typography::caption(), Palette::secondaryText());
        none->setObjectName("noFolder");
        lines->addWidget(none);
    }
    const std::vector<std::string> skills = Model::skillsUsed(task_);
    if (!skills.empty()) {
        lines->addWidget(
            plain(loc("Skills"), Typography::caption(), Palette::secondaryText(), false));
        for (const std::string& skill : skills) {
            lines->addWidget(
                symbolLabel("wand.and.stars", skill, Typography::status(), Palette::primaryText()));
        }
    }
    lines->addWidget(plain(loc("Browser"), Typography::caption(), Palette::secondaryText(), false));
    lines->addWidget(symbolLabel("safari", loc("Tovin’s own browser profile"), Typography::status(),
                                 Palette::primaryText()));
    box->addWidget(section("Context", context));

    if (Model::hasFiles(task_)) {
        auto* files = new QWidget;
        auto* list = new QVBoxLayout(files);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        for (const TaskResult& result : task_->results) {
            if (result.location && result.location->isFile()) {
                list->addWidget(tree(*result.location, result.title, version, false));
                continue;
            }
            // A web address leaves only through the app's opener (http, https, mail).
            auto* row = new QPushButton(Symbol::icon("link"), panelText(result.title));
            row->setFlat(true);
            row->setObjectName("resultLink");
            row->setStyleSheet("QPushButton { text-align: left; }");
            row->setFont(qFont(Typography::status()));
            const std::optional<Url> address = result.location;
            connect(row, &QPushButton::clicked, this, [address] {
                if (address) {
                    ExternalOpen::url(address->string());
                }
            });
            list->addWidget(row);
        }
        for (const Url& attachment : task_->attachments) {
            list->addWidget(tree(attachment, std::nullopt, 0, false));
        }
        box->addWidget(section("Files", files));
    }
    // Trees of another task's folders go; the ones shown keep their open folders.
    for (auto it = trees_.begin(); it != trees_.end();) {
        if (treesUsed_.contains(it->first)) {
            ++it;
        } else {
            it->second->deleteLater();
            it = trees_.erase(it);
        }
    }
    return column;
}

FolderTree* ComputerPanel::treeOf(const Url& root) const {
    if (tab_ != ComputerTab::files) {
        return nullptr;
    }
    const std::string prefix = root.string() + "\n";
    for (const auto& [key, tree] : trees_) {
        if (key.starts_with(prefix) && treesUsed_.contains(key)) {
            return tree;
        }
    }
    return nullptr;
}

std::vector<std::string> ComputerPanel::sectionTitles() const {
    std::vector<std::string> titles = sections_;
    if (tab_ == ComputerTab::activity) {
        // The "This computer" section sits between Assistant and Details.
        auto at = std::find(titles.begin(), titles.end(), "Details");
        titles.insert(at, "This computer");
    }
    return titles;
}

}  // namespace tovin
