#include "TovinApp/TaskDetailView/TaskPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "TovinApp/ComputerPanel/TaskUse.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/LiveReply/ReplyView.h"
#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinApp/Walkthrough/Walkthrough.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Managed/MissingAssistant.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserSite.h"
#include "TovinUI/BrowserThumbnail.h"
#include "TovinUI/Card.h"
#include "TovinUI/ChatHeader.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/PlanChecklist.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/ConnectCard.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Results/ResultView.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

QString pageText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* pagePlainLabel(const std::string& text) {
    auto* label = new QLabel(pageText(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A caption line with its symbol in front.
QWidget* captionLine(const std::string& symbol, const std::string& text,
                     const std::optional<std::string>& spoken = std::nullopt) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    auto* icon = new QLabel;
    auto* label = pagePlainLabel(text);
    box->addWidget(icon, 0, Qt::AlignTop);
    box->addWidget(label, 1);
    followStyle(row, [row, icon, label, symbol] {
        const QColor ink = qColor(Palette::secondaryText());
        icon->setPixmap(Symbol::pixmap(symbol, 12, ink, row->devicePixelRatioF()));
        label->setFont(qFont(Typography::caption()));
        setTextColor(label, ink);
    });
    if (spoken) {
        row->setAccessibleName(pageText(*spoken));
    }
    return row;
}

// Takes a view out of its layout at once; it goes when control is back in the event loop (it may
// be the one whose button is being handled).
void discardView(QLayout* layout, QWidget* view) {
    layout->removeWidget(view);
    view->hide();
    view->deleteLater();
}

}  // namespace

TaskPage::TaskPage(PrototypeStore& store, Services services, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)) {
    setObjectName("taskPage");
    setAcceptDrops(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    buildToolbar(page);

    scroller_ = new QScrollArea;
    scroller_->setObjectName("conversation");
    scroller_->setWidgetResizable(true);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(24, 24, 24, 24);
    column_ = new QWidget;
    column_->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
    centring->addStretch(0);
    centring->addWidget(column_, 1);
    centring->addStretch(0);
    auto* box = new QVBoxLayout(column_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(16);
    created_ = new QLabel;
    created_->setObjectName("createdTime");
    created_->setAlignment(Qt::AlignCenter);
    box->addWidget(created_);
    auto* entries = new QWidget;
    entriesBox_ = new QVBoxLayout(entries);
    entriesBox_->setContentsMargins(0, 0, 0, 0);
    entriesBox_->setSpacing(16);
    box->addWidget(entries);
    waiting_ = new MessageBubble(std::string(TaskDetailView::waitingNote),
                                 MessageBubble::Sender::assistant);
    waiting_->setObjectName("waitingNote");
    waiting_->hide();
    box->addWidget(waiting_);
    helpBox_ = new QVBoxLayout;
    box->addLayout(helpBox_);
    ReplyView::Services replyServices;
    replyServices.main = services_.main;
    replyServices.clock = services_.clock;
    replyServices.announcer = services_.announcer;
    replyServices.keepInView = [this] {
        if (follow_.pinned()) {
            scrollToEnd();
        }
    };
    reply_ = new ReplyView(store_, std::move(replyServices));
    box->addWidget(reply_);
    endBox_ = new QVBoxLayout;
    box->addLayout(endBox_);
    footerBox_ = new QVBoxLayout;
    box->addLayout(footerBox_);
    planBox_ = new QVBoxLayout;
    box->addLayout(planBox_);
    working_ = new LiveWorking(store_);
    box->addWidget(working_);
    anchor_ = new QWidget;
    anchor_->setObjectName("end");
    anchor_->setFixedHeight(1);
    box->addWidget(anchor_);
    box->addStretch(1);
    scroller_->setWidget(content);
    page->addWidget(scroller_, 1);

    // Following the end.
    QScrollBar* bar = scroller_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { sampleScroll(); });
    // Content that grows while the page follows (a layout that settles after a scroll to the
    // end, a reply that grows) keeps the end in view.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (endPending_ || follow_.pinned()) {
            scrollToEndNow();
        }
        sampleScroll();
    });
    connect(bar, &QScrollBar::sliderPressed, this, [this] { follow_.setScrolling(true); });
    connect(bar, &QScrollBar::sliderReleased, this, [this] { follow_.setScrolling(false); });
    scroller_->viewport()->installEventFilter(this);
    scroller_->installEventFilter(this);
    jump_ = new QToolButton(scroller_);
    jump_->setObjectName("jumpToLatest");
    jump_->setIconSize(QSize(20, 20));
    jump_->setFixedSize(44, 44);
    jump_->setAccessibleName(pageText(loc("Jump to Latest")));
    jump_->setToolTip(pageText(loc("Jump to Latest (Ctrl+↓)")));
    jump_->setStyleSheet(
        "QToolButton { border-radius: 22px; border: 1px solid palette(mid); "
        "background: palette(base); }");
    auto* jumpOpacity = new QGraphicsOpacityEffect(jump_);
    jump_->setGraphicsEffect(jumpOpacity);
    jumpFade_ = new QVariantAnimation(this);
    connect(jumpFade_, &QVariantAnimation::valueChanged, this,
            [jumpOpacity](const QVariant& v) { jumpOpacity->setOpacity(v.toDouble()); });
    connect(jumpFade_, &QVariantAnimation::finished, this, [this] {
        if (!follow_.showsJump()) {
            jump_->hide();
        }
    });
    jump_->hide();
    connect(jump_, &QToolButton::clicked, this, [this] { jump(); });
    auto* jumpKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), this);
    jumpKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(jumpKey, &QShortcut::activated, this, [this] { jump(); });
    followToken_ = follow_.observe([this] { refreshJump(); });

    buildComposerArea(page);
    followStyle(this, [this] {
        created_->setFont(qFont(Typography::caption()));
        setTextColor(created_, qColor(Palette::secondaryText()));
        // The symbol set has the upward arrow only.
        jump_->setIcon(QIcon(
            Symbol::pixmap("arrow.up", 20, qColor(Palette::primaryText()), devicePixelRatioF())
                .transformed(QTransform().rotate(180))));
    });
}

TaskPage::~TaskPage() {
    *alive_ = false;
    settleWait_.cancel();
    if (helpIsApproval_ && task_) {
        HelpActions(store_, task_->id(), nullptr, nullptr).hidden();
    }
}

void TaskPage::buildToolbar(QVBoxLayout* page) {
    auto* row = new QWidget;
    row->setObjectName("taskToolbar");
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(12, 6, 12, 6);
    header_ = new ChatHeader("", "", TaskState::running, TaskSpeaker::tovin());
    box->addWidget(header_, 1);
    stop_ = new QToolButton;
    stop_->setObjectName("toolbarStop");
    stop_->setText(pageText(loc("Stop")));
    stop_->setIcon(Symbol::icon("stop.fill"));
    stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop_->setToolTip(pageText(loc("Stop this task")));
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (task_) {
            store_.stop(task_->id());
        }
    });
    box->addWidget(stop_);
    panelToggle_ =
        new PanelToggle([this] { return services_.showsPanel ? services_.showsPanel() : false; },
                        [this](bool on) {
                            if (services_.setShowsPanel) {
                                services_.setShowsPanel(on);
                            }
                            panelChanged();
                        });
    box->addWidget(panelToggle_);
    page->addWidget(row);
}

void TaskPage::buildComposerArea(QVBoxLayout* page) {
    auto* area = new QWidget;
    area->setObjectName("composerArea");
    composerBox_ = new QVBoxLayout(area);
    composerBox_->setContentsMargins(0, 0, 0, 8);
    composerBox_->setSpacing(0);
    auto* chipsRow = new QHBoxLayout;
    chipsRow->setContentsMargins(24, 0, 24, 0);
    chips_ = new AttachmentChips([this](const std::vector<Url>& items) { attachments_ = items; });
    chips_->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
    chipsRow->addWidget(chips_);
    composerBox_->addLayout(chipsRow);
    if (services_.dictation != nullptr) {
        auto* problemRow = new QHBoxLayout;
        problemRow->setContentsMargins(24, 0, 24, 0);
        auto* problem = new DictationProblem(*services_.dictation, nullptr);
        problem->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
        problemRow->addWidget(problem);
        composerBox_->addLayout(problemRow);
        tokens_.push_back(services_.dictation->observe([this] { refreshMic(); }));
    }
    page->addWidget(area);
}

bool TaskPage::isActive() const {
    return task_ && TaskDetailView::isActive(task_->state);
}

TaskSpeaker TaskPage::speaker() const {
    return task_ ? TaskDetailView::speaker(store_.specialist(task_->id())) : TaskSpeaker::tovin();
}

std::string TaskPage::title() const {
    if (!task_) {
        return {};
    }
    const std::optional<Project> project = store_.project(task_->id());
    return TaskDetailView::title(task_->title,
                                 project ? std::optional(project->name) : std::nullopt);
}

void TaskPage::setTask(const TovinTask& task) {
    Trace::count("Chat");
    const bool shownBefore = task_.has_value();
    const bool another = !task_ || task_->id() != task.id();
    const std::size_t stepsBefore = another ? 0 : task_->steps.size();
    const std::optional<HelpRequest> helpBefore = another ? std::nullopt : task_->help;
    if (another) {
        for (auto& [id, entry] : entries_) {
            discardView(entriesBox_, entry.view);
        }
        entries_.clear();
        order_.clear();
        dropHelp();
        endKey_.clear();
        follow_.taskShown();
        restartSettle();
    }
    task_ = task;

    if (another) {
        const text::DateText dates = text::DateText::current();
        created_->setText(
            pageText(dates.weekday(task.created) + " " + dates.shortTime(task.created)));
    }
    if (another || request_ == nullptr ||
        static_cast<MessageBubble*>(request_)->text() != task.request) {
        delete request_;
        const std::string request = task.request;
        request_ = new MessageBubble(request, MessageBubble::Sender::person, false, false,
                                     MarkdownView::notStreaming, task.created,
                                     [this, request] { setMessage(request); });
        request_->setObjectName("requestBubble");
        static_cast<QVBoxLayout*>(column_->layout())->insertWidget(1, request_);
    }
    refreshToolbar();
    refreshEntries();
    waiting_->setVisible(task.state == TaskState::waiting);
    refreshHelp();
    reply_->setTask(task);
    refreshEnd();
    refreshFooter();
    refreshPlan();
    refreshWorking();
    refreshComposer();

    if (another) {
        // First display of a task: straight to its end, whatever the flags say.
        scrollToEnd();
        (void)shownBefore;
        return;
    }
    if (task.steps.size() != stepsBefore && !task.steps.empty()) {
        if (follow_.stepsChanged(task.steps.back().sender == TaskStep::Sender::person)) {
            scrollToEnd();
        }
    }
    if (!(task.help == helpBefore) && follow_.helpChanged()) {
        scrollToEnd();
    }
}

void TaskPage::panelChanged() {
    if (panelToggle_ != nullptr) {
        panelToggle_->refresh();
    }
    refreshPlan();
}

void TaskPage::refreshToolbar() {
    header_->set(task_->title, task_->status, task_->state, speaker());
    stop_->setVisible(isActive());
    panelToggle_->refresh();
}

// ---- Entries

void TaskPage::refreshEntries() {
    const std::vector<TaskDetailView::Item> items = TaskDetailView::items(task_->steps);
    std::map<Uuid, Entry> kept;
    std::vector<Uuid> order;
    order.reserve(items.size());
    for (const TaskDetailView::Item& item : items) {
        const Uuid id = item.id();
        auto found = entries_.find(id);
        if (found != entries_.end() && found->second.item.kind == item.kind) {
            Entry entry = std::move(found->second);
            entries_.erase(found);
            // A browser card also follows the task's state (live or not) with the same step.
            const bool browser = item.kind == TaskDetailView::Item::Kind::browser;
            if ((browser || !(entry.item == item)) && !updateEntry(entry, item)) {
                discardView(entriesBox_, entry.view);
                entry.view = makeEntry(item);
            }
            entry.item = item;
            kept.emplace(id, std::move(entry));
        } else {
            kept.emplace(id, Entry{item, makeEntry(item)});
        }
        order.push_back(id);
    }
    for (auto& [id, gone] : entries_) {
        discardView(entriesBox_, gone.view);
    }
    entries_ = std::move(kept);
    if (order != order_) {
        // Appending is the common case; otherwise the views are laid out again in order (the
        // views themselves stay).
        const bool appends = order.size() >= order_.size() &&
                             std::equal(order_.begin(), order_.end(), order.begin());
        if (!appends) {
            for (const Uuid& id : order_) {
                if (const auto it = entries_.find(id); it != entries_.end()) {
                    entriesBox_->removeWidget(it->second.view);
                }
            }
        }
        for (std::size_t i = appends ? order_.size() : 0; i < order.size(); ++i) {
            QWidget* view = entries_.at(order[i]).view;
            entriesBox_->addWidget(view);
            view->show();
        }
        order_ = std::move(order);
    }
    // A replaced view sits where its entry was.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        QWidget* view = entries_.at(order_[i]).view;
        if (entriesBox_->indexOf(view) != static_cast<int>(i)) {
            entriesBox_->removeWidget(view);
            entriesBox_->insertWidget(static_cast<int>(i), view);
            view->show();
        }
    }
}

QWidget* TaskPage::makeEntry(const TaskDetailView::Item& item) {
    using Kind = TaskDetailView::Item::Kind;
    const TaskStep& step = item.step();
    QWidget* view = nullptr;
    switch (item.kind) {
        case Kind::steps:
            view = new StepGroup(item.steps, 3);
            break;
        case Kind::person:
            if (step.question) {
                view = new AnsweredQuestion(*step.question, step.text);
            } else {
                const std::string text = step.text;
                view = new MessageBubble(text, MessageBubble::Sender::person, false, false,
                                         MarkdownView::notStreaming, step.date,
                                         [this, text] { setMessage(text); });
            }
            FadeIn::fadeIn(view);
            break;
        case Kind::words:
            view = new MessageBubble(step.text, MessageBubble::Sender::assistant, false, false,
                                     MarkdownView::notStreaming, step.date);
            break;
        case Kind::browser:
            view = browserCard(step);
            FadeIn::fadeIn(view);
            break;
        case Kind::decision:
            view = new DecisionCard(item.decision());
            FadeIn::fadeIn(view);
            break;
    }
    return view;
}

bool TaskPage::updateEntry(Entry& entry, const TaskDetailView::Item& item) {
    using Kind = TaskDetailView::Item::Kind;
    switch (item.kind) {
        case Kind::steps:
            static_cast<StepGroup*>(entry.view)->setSteps(item.steps);
            return true;
        case Kind::words:
            static_cast<MessageBubble*>(entry.view)
                ->setText(item.step().text, false, MarkdownView::notStreaming);
            return true;
        case Kind::browser:
            if (auto* card = dynamic_cast<BrowserCard*>(entry.view);
                card != nullptr && entry.item.step().icon == item.step().icon) {
                const bool wasLive = card->content().live;
                BrowserCard::Content content = card->content();
                const bool live =
                    (task_->state == TaskState::needsYou || task_->state == TaskState::running) &&
                    usesScreen(*task_);
                if (wasLive != live) {
                    return false;
                }
                content.site = item.step().icon == "macwindow"
                                   ? item.step().text
                                   : BrowserSite::name(item.step().text, item.step().detail);
                card->setContent(content);
                for (QWidget* child : card->thumbnail()->findChildren<QWidget*>()) {
                    if (auto* screen = dynamic_cast<TaskScreen*>(child)) {
                        screen->setTask(*task_);
                    }
                }
                return true;
            }
            return false;
        default:
            return false;
    }
}

QWidget* TaskPage::browserCard(const TaskStep& step) {
    const bool app = step.icon == "macwindow";
    BrowserCard::Content content;
    content.site = app ? step.text : BrowserSite::name(step.text, step.detail);
    content.live = (task_->state == TaskState::needsYou || task_->state == TaskState::running) &&
                   usesScreen(*task_);
    content.owner = speaker().name;
    content.ownChrome = ChromeAccess::isEnabled(services_.defaults ? *services_.defaults
                                                                   : *UserDefaults::standard());
    if (app) {
        content.title = loc("Working in an app on this computer");
    }
    // While the task works, its screen fills the picture; afterwards the card shows its mark.
    QWidget* thumbnail = content.live ? static_cast<QWidget*>(new TaskScreen(store_, *task_, true))
                                      : new BrowserThumbnail(app ? "macwindow" : "safari");
    auto* card = new BrowserCard(
        content,
        [this] {
            if (services_.setShowsPanel) {
                services_.setShowsPanel(true);
            }
            if (services_.setComputerTab) {
                services_.setComputerTab("browser");
            }
            panelChanged();
        },
        thumbnail);
    card->setObjectName("browserCard");
    return card;
}

// ---- Help

void TaskPage::dropHelp() {
    if (help_) {
        if (helpIsApproval_ && task_) {
            HelpActions(store_, task_->id(), nullptr, nullptr).hidden();
        }
        discardView(helpBox_, help_);
    }
    help_ = nullptr;
    helpShown_.reset();
    helpIsApproval_ = false;
}

void TaskPage::refreshHelp() {
    if (!task_->help) {
        dropHelp();
        return;
    }
    // The same request keeps its card, and what the person typed into it.
    if (help_ && helpShown_ == task_->help) {
        return;
    }
    dropHelp();
    auto actions = std::make_shared<const HelpActions>(store_, task_->id(), services_.connector,
                                                       services_.defaults);
    QWidget* card = nullptr;
    const HelpRequest::Value& request = task_->help->value();
    if (const auto* login = std::get_if<HelpRequest::Login>(&request)) {
        card =
            new LoginCard(*login, [actions](const std::string& user, const std::string& password) {
                actions->signIn(user, password);
            });
    } else if (const auto* choice = std::get_if<HelpRequest::Choice>(&request)) {
        const std::string question = choice->question;
        card = new ChoiceCard(
            question, choice->options,
            [actions, question](const std::string& answer) { actions->choose(answer, question); },
            [actions, question] { actions->dismiss(question); });
    } else if (const auto* needed = std::get_if<HelpRequest::ApprovalNeeded>(&request)) {
        const Approval approval = needed->approval;
        card = new ApprovalCard(
            approval, actions->destination(), [actions, approval] { actions->approve(approval); },
            [actions, approval] { actions->decline(approval); },
            [actions, approval] { actions->always(approval); });
    } else if (const auto* connectTo = std::get_if<HelpRequest::Connect>(&request)) {
        const std::string app = connectTo->app;
        const HelpActions::Connect shown = HelpActions::connectCard(app);
        card = new ConnectCard(
            shown.name, connectTo->reason, shown.way,
            [actions, app](ConnectCard::Completion done) {
                actions->connect(app, std::move(done));
            },
            [actions, app](const std::string& key, ConnectCard::Completion done) {
                actions->saveKey(key, app, std::move(done));
            },
            [actions] { actions->openPlugins(); }, [actions, app] { actions->notNow(app); },
            services_.main);
    }
    card->setObjectName("helpCard");
    FadeIn::fadeIn(card);
    helpBox_->addWidget(card);
    help_ = card;
    helpShown_ = task_->help;
    helpIsApproval_ = std::holds_alternative<HelpRequest::ApprovalNeeded>(request);
    if (helpIsApproval_) {
        actions->shown();
    }
}

QWidget* TaskPage::helpView() const {
    return help_;
}

// ---- End of the task, footer, plan and working line

void TaskPage::refreshEnd() {
    const TaskState state = task_->state;
    std::string key;
    if (state == TaskState::done) {
        key = "done";
        for (const TaskResult& result : task_->results) {
            key += "\n" + result.title;
        }
    } else if (state == TaskState::failed || state == TaskState::stopped) {
        key = std::string(state == TaskState::failed ? "failed\n" : "stopped\n") + task_->status;
    }
    if (key == endKey_) {
        return;
    }
    endKey_ = key;
    if (endSlot_ != nullptr) {
        discardView(endBox_, endSlot_);
        endSlot_ = nullptr;
    }
    if (key.empty()) {
        return;
    }
    endSlot_ = new QWidget;
    endSlot_->setObjectName("taskEnd");
    auto* box = new QVBoxLayout(endSlot_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    const Uuid id = task_->id();
    if (state == TaskState::done) {
        FinishedTaskBlock::Wiring wiring;
        wiring.openPreview = services_.openPreview;
        wiring.remember = services_.remember;
        wiring.saveSkill = [this](const TovinTask& from) {
            setSkillDraft(SkillDraft::learnedFrom(from));
        };
        wiring.saving = SaveResults::Services::standard(services_.main);
        wiring.pageSection = services_.pageSection;
        box->addWidget(new FinishedTaskBlock(*task_, store_, std::move(wiring)));
    } else {
        auto* bubble = new MessageBubble(task_->status, MessageBubble::Sender::assistant,
                                         state == TaskState::failed);
        FadeIn::fadeIn(bubble);
        box->addWidget(bubble);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const auto button = [&](const char* text, const char* symbol, const char* name,
                                bool prominent, std::function<void()> action) {
            auto* made = new QPushButton(Symbol::icon(symbol), pageText(loc(text)));
            made->setObjectName(name);
            made->setAutoDefault(false);
            if (prominent) {
                made->setStyleSheet(QString("QPushButton { background: %1; "
                                            "border-radius: 6px; padding: 4px 12px; }")
                                        .arg(qColor(Palette::accent()).name()));
                setTextColor(made, qColor(Palette::onAccent()));
            }
            connect(made, &QPushButton::clicked, this, std::move(action));
            row->addWidget(made);
        };
        switch (TaskDetailView::endRow(task_->status)) {
            case TaskDetailView::EndRow::continueTask:
                button("Continue", "play.fill", "continueTask", true,
                       [this, id] { store_.resume(id); });
                break;
            case TaskDetailView::EndRow::settingsAndRetry:
                button("Open Settings", "gearshape", "openSettings", true,
                       [this] { store_.openSettings(SettingsPart::assistant); });
                button("Try Again", "arrow.clockwise", "tryAgain", false,
                       [this, id] { store_.retry(id); });
                break;
            case TaskDetailView::EndRow::retry:
                button("Try Again", "arrow.clockwise", "tryAgain", false,
                       [this, id] { store_.retry(id); });
                break;
        }
        row->addStretch(1);
        box->addLayout(row);
    }
    endBox_->addWidget(endSlot_);
}

void TaskPage::refreshFooter() {
    const std::optional<TaskDetailView::Footer> footer = TaskDetailView::footer(*task_);
    if (footer == footerShown_ && (footer_ != nullptr) == footer.has_value()) {
        return;
    }
    footerShown_ = footer;
    if (footer_ != nullptr) {
        discardView(footerBox_, footer_);
        footer_ = nullptr;
    }
    if (!footer) {
        return;
    }
    footer_ = new QWidget;
    footer_->setObjectName("taskFooter");
    auto* box = new QVBoxLayout(footer_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    if (footer->worked) {
        box->addWidget(captionLine("clock", *footer->worked));
    }
    if (footer->speed) {
        box->addWidget(captionLine("gauge.with.dots.needle.67percent", *footer->speed));
    }
    if (footer->receipt) {
        box->addWidget(captionLine("lock.shield", *footer->receipt,
                                   loc("What left your computer: ") + *footer->receipt));
    }
    footerBox_->addWidget(footer_);
}

void TaskPage::refreshPlan() {
    if (!task_) {
        return;
    }
    const bool panel = services_.showsPanel && services_.showsPanel();
    const bool shows = !panel && task_->plan && !task_->plan->empty() &&
                       (task_->state == TaskState::needsYou || task_->state == TaskState::running);
    if (!shows) {
        if (planCard_ != nullptr) {
            discardView(planBox_, planCard_);
            planCard_ = nullptr;
            plan_ = nullptr;
        }
        return;
    }
    if (plan_ == nullptr) {
        plan_ = new PlanChecklist(*task_->plan);
        plan_->setObjectName("planChecklist");
        auto* padded = new QWidget;
        auto* padding = new QVBoxLayout(padded);
        padding->setContentsMargins(16, 16, 16, 16);
        padding->addWidget(plan_);
        planCard_ = new Card(padded, 16);
        planBox_->addWidget(planCard_);
    } else if (!(plan_->plan() == *task_->plan)) {
        plan_->setPlan(*task_->plan);
    }
}

QWidget* TaskPage::planView() const {
    return plan_;
}

void TaskPage::refreshWorking() {
    std::string assistant = TaskDetailView::assistantName(*task_, store_.settings().assistant);
    working_->set(*task_, assistant, TaskDetailView::currentStep(task_->plan));
}

// ---- Composer

void TaskPage::refreshComposer() {
    const bool active = isActive();
    const bool gauge = task_->context && task_->context->limit;
    const std::pair<bool, bool> kind{active, gauge};
    const std::string placeholder =
        TaskDetailView::placeholder(active, !active && store_.assistantChanged(task_->id()),
                                    speaker().name, displayName(store_.settings().assistant));
    // The follow-up's chooser belongs to one task: another task gets a composer of its own.
    const bool otherTask = workWith_ && workWith_->binding().task != task_->id();
    if (composerKind_ != kind || composer_ == nullptr || otherTask) {
        composerKind_ = kind;
        if (composer_ != nullptr) {
            discardView(composerBox_, composer_);
            composer_ = nullptr;
        }
        Composer::Actions actions;
        actions.onSend = [this] { send(); };
        if (services_.dictation != nullptr) {
            actions.onMic = [this] {
                if (task_ && composer_ != nullptr) {
                    services_.dictation->toggle(task_->id().string(), composer_->sharedText(),
                                                store_.settings());
                }
            };
        }
        if (active) {
            actions.onStop = [this] {
                if (task_) {
                    store_.stop(task_->id());
                }
            };
        } else {
            actions.onAttach = [this] { chooseFiles(); };
        }
        ring_ = gauge ? new ContextRing(*task_->context) : nullptr;
        QWidget* accessory = active ? nullptr : composerAccessory();
        composer_ = new Composer(placeholder, MicState::off, std::move(actions), ring_, accessory);
        composer_->setObjectName("taskComposer");
        composer_->setText(message_);
        watch_ =
            std::make_unique<WritingWatch>(message_.empty(), [this] { store_.startedWriting(); });
        composer_->setOnTextChanged([this] {
            message_ = composer_->text();
            watch_->textChanged(message_.empty());
            if (workWith_) {
                workWith_->refresh();
            }
        });
        composer_->field()->installEventFilter(this);
        // Files dropped on the field are the page's attachments, not text.
        composer_->field()->setAcceptDrops(false);
        composerBox_->addWidget(composer_);
    } else {
        composer_->field()->setPlaceholderText(pageText(placeholder));
        if (ring_ != nullptr && task_->context) {
            ring_->setUsage(*task_->context);
        }
    }
    if (auto* chosen = composer_->findChild<QLabel*>("assistantPicker")) {
        chosen->setText(pageText(displayName(store_.settings().assistant)));
    }
    refreshMic();
}

QWidget* TaskPage::composerAccessory() {
    WorkWithButton::Binding binding;
    binding.task = task_->id();
    const Uuid id = task_->id();
    binding.project = [this, id]() -> std::optional<Uuid> {
        const std::optional<Project> project = store_.project(id);
        return project ? std::optional<Uuid>(project->id) : std::nullopt;
    };
    binding.setProject = [this, id](const std::optional<Uuid>& project) {
        ProjectList projects = store_.projects();
        if (project) {
            projects.move(id, *project);
        } else {
            projects.remove(id);
        }
        store_.setProjects(std::move(projects));
    };
    binding.text = [this] { return message_; };
    binding.setText = [this](const std::string& text) {
        if (composer_ != nullptr) {
            composer_->setText(text);
        }
    };
    workWith_ = new WorkWithButton(store_, std::move(binding));
    auto* accessory = new QWidget;
    auto* row = new QHBoxLayout(accessory);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(workWith_);
    row->addWidget(assistantPicker());
    return accessory;
}

QWidget* TaskPage::assistantPicker() {
    if (services_.assistantPicker) {
        return services_.assistantPicker();
    }
    // The assistant a follow-up goes to, by name.
    auto* chosen = new QLabel;
    chosen->setObjectName("assistantPicker");
    chosen->setTextFormat(Qt::PlainText);
    return chosen;
}

void TaskPage::refreshMic() {
    if (composer_ == nullptr || !task_) {
        return;
    }
    MicState mic = MicState::off;
    if (services_.bar && services_.bar->mic() != MicState::off) {
        mic = services_.bar->mic();
    } else if (services_.dictation != nullptr) {
        mic = services_.dictation->mic(task_->id().string());
    }
    composer_->setMic(mic);
}

void TaskPage::setMessage(const std::string& text) {
    message_ = text;
    if (composer_ != nullptr) {
        composer_->setText(text);
    }
}

void TaskPage::send() {
    if (!task_) {
        return;
    }
    const std::optional<TaskDetailView::Outgoing> outgoing =
        TaskDetailView::send(message_, isActive());
    if (!outgoing) {
        return;
    }
    if (outgoing->followUp) {
        store_.reply(task_->id(), outgoing->text, attachments_);
        setAttachments({});
    } else {
        store_.steer(task_->id(), outgoing->text);
    }
    setMessage("");
}

void TaskPage::setAttachments(std::vector<Url> files) {
    attachments_ = std::move(files);
    chips_->setItems(attachments_);
}

void TaskPage::addAttachments(const std::vector<Url>& files) {
    setAttachments(TaskDetailView::adding(attachments_, files));
}

void TaskPage::chooseFiles() {
    if (pickingFiles_) {
        return;
    }
    pickingFiles_ = true;
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& picked) {
        std::vector<Url> files;
        for (const QUrl& url : picked) {
            if (url.isLocalFile()) {
                files.push_back(Url::fromFilePath(url.toLocalFile().toStdString()));
            }
        }
        addAttachments(files);
    });
    connect(dialog, &QDialog::finished, this, [this] { pickingFiles_ = false; });
    dialog->open();
}

void TaskPage::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !isActive()) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void TaskPage::dropEvent(QDropEvent* event) {
    std::vector<Url> dropped;
    for (const QUrl& url : event->mimeData()->urls()) {
        dropped.push_back(url.isLocalFile()
                              ? Url::fromFilePath(url.toLocalFile().toStdString())
                              : Url::parse(url.toString().toStdString()).value_or(Url()));
    }
    if (drop(dropped)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool TaskPage::drop(const std::vector<Url>& dropped) {
    TaskDetailView::Drop drop = TaskDetailView::drop(isActive(), attachments_, dropped);
    if (drop.accepted) {
        setAttachments(std::move(drop.attachments));
    }
    return drop.accepted;
}

// ---- Settling, following and the jump button

void TaskPage::restartSettle() {
    settleWait_.cancel();
    settled_ = false;
    FadeIn::setFadesIn(column_, false);
    if (services_.main == nullptr) {
        settle();
        return;
    }
    const Uuid id = task_ ? task_->id() : Uuid();
    settleWait_ = services_.main->postAfter(settleAfter, [this, alive = std::weak_ptr(alive_)] {
        if (const auto still = alive.lock(); still && *still) {
            settle();
        }
    });
    (void)id;
}

void TaskPage::settle() {
    settled_ = true;
    FadeIn::setFadesIn(column_, true);
}

void TaskPage::scrollToEnd(bool animated) {
    endPending_ = true;
    // After the next layout, when the new content has its height.
    QTimer::singleShot(0, this, [this, animated] {
        if (!endPending_) {
            return;
        }
        QScrollBar* bar = scroller_->verticalScrollBar();
        const std::optional<Animation> timing =
            animated ? std::optional(Motion::quick()) : std::nullopt;
        if (timing && !appearanceInForce().reduceMotion) {
            auto* glide = new QVariantAnimation(this);
            glide->setStartValue(bar->value());
            glide->setEndValue(bar->maximum());
            connect(glide, &QVariantAnimation::valueChanged, this,
                    [bar](const QVariant& value) { bar->setValue(value.toInt()); });
            connect(glide, &QVariantAnimation::finished, this, [this] { scrollToEndNow(); });
            runAnimation(*glide, timing);
            connect(glide, &QVariantAnimation::finished, glide, &QObject::deleteLater);
        } else {
            scrollToEndNow();
        }
        endPending_ = false;
    });
}

void TaskPage::scrollToEndNow() {
    column_->layout()->activate();
    scroller_->widget()->adjustSize();
    QScrollBar* bar = scroller_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TaskPage::sampleScroll() {
    QScrollBar* bar = scroller_->verticalScrollBar();
    const double visible = bar->pageStep();
    const ScrollSpot now = ScrollSpot::make(bar->value(), visible, bar->maximum() + visible);
    if (!lastSpot_) {
        lastSpot_ = now;
        return;
    }
    if (now == *lastSpot_) {
        return;
    }
    const ScrollSpot before = *lastSpot_;
    lastSpot_ = now;
    const bool held = follow_.scrolling();
    if (oneStep_) {
        follow_.setScrolling(true);
    }
    follow_.sample(before, now);
    if (oneStep_) {
        follow_.setScrolling(held);
        oneStep_ = false;
    }
}

void TaskPage::refreshJump() {
    const bool shows = follow_.showsJump();
    if (shows == (jump_->isVisible() && jumpFade_->endValue().toDouble() > 0.5)) {
        return;
    }
    placeJump();
    jumpFade_->stop();
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(jump_->graphicsEffect());
    jumpFade_->setStartValue(effect->opacity());
    jumpFade_->setEndValue(shows ? 1.0 : 0.0);
    if (shows) {
        jump_->show();
        jump_->raise();
    }
    const std::optional<Animation> timing =
        appearanceInForce().reduceMotion ? std::nullopt : std::optional(Motion::quick());
    if (!runAnimation(*jumpFade_, timing)) {
        static_cast<QGraphicsOpacityEffect*>(jump_->graphicsEffect())->setOpacity(shows ? 1 : 0);
        jump_->setVisible(shows);
    }
}

void TaskPage::jump() {
    follow_.jump();
    scrollToEnd(true);
}

void TaskPage::placeJump() {
    const QSize size = jump_->size();
    jump_->move((scroller_->width() - size.width()) / 2, scroller_->height() - size.height() - 16);
}

void TaskPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeJump();
}

bool TaskPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroller_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        switch (wheel->phase()) {
            case Qt::ScrollBegin:
            case Qt::ScrollUpdate:
            case Qt::ScrollMomentum:
                follow_.setScrolling(true);
                break;
            case Qt::ScrollEnd:
                follow_.setScrolling(false);
                break;
            case Qt::NoScrollPhase:
                oneStep_ = true;
                QTimer::singleShot(0, this, [this] { oneStep_ = false; });
                break;
        }
    } else if (watched == scroller_ && event->type() == QEvent::KeyPress) {
        oneStep_ = true;
        QTimer::singleShot(0, this, [this] { oneStep_ = false; });
    } else if (watched == scroller_ && event->type() == QEvent::Resize) {
        placeJump();
    } else if (composer_ != nullptr && watched == composer_->field() &&
               event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const bool dictating = services_.dictation != nullptr &&
                               services_.dictation->phase() == Dictation::Phase::listening;
        switch (TaskDetailView::escape(dictating, isActive(), message_)) {
            case TaskDetailView::Escape::cancelDictation:
                services_.dictation->cancel();
                return true;
            case TaskDetailView::Escape::stopTask:
                store_.stop(task_->id());
                return true;
            case TaskDetailView::Escape::leave:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QAbstractButton* TaskPage::stopButton() const {
    return stop_;
}

std::vector<QWidget*> TaskPage::entryViews() const {
    std::vector<QWidget*> out;
    for (const Uuid& id : order_) {
        out.push_back(entries_.at(id).view);
    }
    return out;
}

QWidget* TaskPage::entryView(const Uuid& id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.view;
}

// ---- The skill sheet

void TaskPage::setSkillDraft(std::optional<SkillDraft> draft) {
    if (skillSheet_ != nullptr) {
        // A new draft gets a sheet of its own; the old one closes without saving.
        SkillEditor* old = skillSheet_;
        skillSheet_ = nullptr;
        old->disconnect(this);
        old->reject();
    }
    skillDraft_ = std::move(draft);
    if (!skillDraft_) {
        return;
    }
    // The plugins page reads the skills again when it next comes on screen.
    auto* sheet = new SkillEditor(*skillDraft_, {}, this, SkillLibrary::folder());
    connect(sheet, &QDialog::finished, this, [this] {
        skillSheet_ = nullptr;
        skillDraft_.reset();
    });
    skillSheet_ = sheet;
    sheet->open();
}

SkillEditor* TaskPage::skillSheet() const {
    return skillSheet_;
}

}  // namespace tovin
