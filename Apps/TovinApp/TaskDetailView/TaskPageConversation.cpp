#include "TovinApp/TaskDetailView/TaskPage.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "TovinApp/ComputerPanel/TaskUse.h"
#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/LiveFrameView/TaskScreen.h"
#include "TovinApp/TaskDetailView/TaskPageParts.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserSite.h"
#include "TovinUI/BrowserThumbnail.h"
#include "TovinUI/Conversation/AnsweredQuestion.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/StepGroup.h"
#include "TovinUI/HelpCards/DecisionCard.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {

// ---- Entries

void TaskPage::refreshEntries() {
    const std::vector<TaskDetailView::Item> items = TaskDetailView::items(
        TaskDetailView::shownSteps(*task_, AppPaths::current().home().string()));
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
            if (services_.navigator != nullptr) {
                services_.navigator->setShowsPanel(true);
                services_.navigator->setComputerTab("browser");
            }
            panelChanged();
        },
        thumbnail);
    card->setObjectName("browserCard");
    return card;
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
    // Whether the button is shown on its own account: `isVisible` is false for it too while the
    // page is off screen, and a button left shown then would cover the last line at the bottom
    // when the page comes back.
    if (shows == (!jump_->isHidden() && jumpFade_->endValue().toDouble() > 0.5)) {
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

}  // namespace tovin
