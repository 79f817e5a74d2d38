#include "TovinApp/TaskDetailView/TaskPage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/Navigation/PanelToggle.h"
#include "TovinApp/TaskDetailView/ReplyView.h"
#include "TovinApp/TaskDetailView/TaskPageParts.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/ChatHeader.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/HelpCards/ApprovalCard.h"
#include "TovinUI/HelpCards/ChoiceCard.h"
#include "TovinUI/HelpCards/ConnectCard.h"
#include "TovinUI/HelpCards/LoginCard.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {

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
    jump_->setAccessibleName(taskPageText(loc("Jump to Latest")));
    jump_->setToolTip(taskPageText(loc("Jump to Latest (Ctrl+↓)")));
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
    stop_->setText(taskPageText(loc("Stop")));
    stop_->setIcon(Symbol::icon("stop.fill"));
    stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop_->setToolTip(taskPageText(loc("Stop this task")));
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (task_) {
            store_.stop(task_->id());
        }
    });
    box->addWidget(stop_);
    panelToggle_ = new PanelToggle(services_.navigator, [this] { panelChanged(); });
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
        // The last task's end block goes with it: a running task never builds one of its own,
        // so nothing else would take it off the page.
        if (endSlot_ != nullptr) {
            discardView(endBox_, endSlot_);
            endSlot_ = nullptr;
        }
        endKey_.clear();
        follow_.taskShown();
        restartSettle();
    }
    // The page's own copy keeps the beginning of a long status; the reply reads the store's.
    task_ = viewCopy(task);

    if (another) {
        const text::DateText dates = text::DateText::current();
        created_->setText(
            taskPageText(dates.weekday(task.created) + " " + dates.shortTime(task.created)));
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
    // The header shows a line of the status: a whole reply is not copied into it.
    header_->set(task_->title, std::string(statusLinePart(task_->status)), task_->state, speaker());
    stop_->setVisible(isActive());
    panelToggle_->refresh();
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
        // What comes back after a sign-in reaches the card only while it is still shown.
        auto shown = std::make_shared<QPointer<LoginCard>>();
        auto* signIn = new LoginCard(
            *login,
            [actions, shown](const std::string& user, const std::string& password) {
                actions->signIn(user, password, [shown](const std::string& problem) {
                    if (*shown) {
                        (*shown)->showProblem(problem);
                    }
                });
            },
            [actions] { actions->declineSignIn(); });
        *shown = signIn;
        card = signIn;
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

QAbstractButton* TaskPage::stopButton() const {
    return stop_;
}

}  // namespace tovin
