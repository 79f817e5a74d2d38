#include "TovinApp/LiveReply/ReplyView.h"

#include <QVBoxLayout>

#include "TovinApp/TaskDetailView/TaskDetailView.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/Conversation/FadeIn.h"
#include "TovinUI/Conversation/MessageBubble.h"
#include "TovinUI/Conversation/WorkingIndicator.h"
#include "TovinUI/Style.h"
#include "TovinUI/ViewTime.h"

namespace tovin {

ReplyView::ReplyView(PrototypeStore& store, Services services, QWidget* parent)
    : QWidget(parent), store_(store), services_(std::move(services)) {
    setObjectName("replySlot");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    reveal_ = std::make_unique<ReplySlot::Reveal>(
        (services_.clock != nullptr ? *services_.clock : viewClock()).now());
    liveToken_ = store_.observe(PrototypeStore::Field::live, [this] {
        if (!ticking_) {
            refresh();
        }
    });
    hide();
}

ReplyView::~ReplyView() {
    *alive_ = false;
    next_.cancel();
}

void ReplyView::setTask(const TovinTask& task) {
    if (!task_ || task_->id() != task.id()) {
        next_.cancel();
        ticking_ = false;
        appeared_ = false;
        reveal_ = std::make_unique<ReplySlot::Reveal>(
            (services_.clock != nullptr ? *services_.clock : viewClock()).now());
    }
    task_ = task;
    refresh();
}

std::optional<TovinTask> ReplyView::current() const {
    if (!task_) {
        return std::nullopt;
    }
    if (auto newest = store_.task(task_->id())) {
        return newest;
    }
    return task_;
}

void ReplyView::refresh() {
    Trace::count("ReplySlot");
    if (!task_) {
        hide();
        return;
    }
    const auto live = store_.live().find(task_->id());
    const std::optional<std::string> text =
        ReplySlot::target(*task_, live == store_.live().end() ? nullptr : &live->second);
    if (!text || text->empty()) {
        hide();
        return;
    }
    const bool running = task_->state == TaskState::running;
    if (!appeared_) {
        appeared_ = true;
        // Without an executor nothing ticks: the reply shows whole.
        const bool reduce =
            services_.main == nullptr ||
            (services_.reduceMotion ? services_.reduceMotion() : appearanceInForce().reduceMotion);
        reveal_->appear(running, reduce);
    }
    const std::string shown = reveal_->visible(*text);
    const bool streaming = reveal_->streaming(*text, running);
    const std::int64_t lead = reveal_->lead(*text);
    if (bubble_ == nullptr) {
        const Uuid id = task_->id();
        bubble_ = new MessageBubble(shown, MessageBubble::Sender::assistant, false, streaming, lead,
                                    std::nullopt, nullptr, [this, id] { store_.retry(id); });
        layout()->addWidget(bubble_);
    } else {
        bubble_->setText(shown, streaming, lead);
    }
    show();
    if (!ticking_) {
        schedule();
    }
}

void ReplyView::schedule() {
    if (services_.main == nullptr) {
        return;
    }
    ticking_ = true;
    next_ = services_.main->postAfter(ReplySlot::Reveal::tickEvery,
                                      [this, alive = std::weak_ptr<bool>(alive_)] {
                                          if (const auto still = alive.lock(); still && *still) {
                                              tick();
                                          }
                                      });
}

void ReplyView::tick() {
    const std::optional<TovinTask> now = current();
    if (!now) {
        ticking_ = false;
        return;
    }
    const auto live = store_.live().find(now->id());
    const std::string text =
        ReplySlot::target(*now, live == store_.live().end() ? nullptr : &live->second).value_or("");
    const bool running = now->state == TaskState::running;
    const bool reading = services_.announcer && services_.announcer->screenReaderOn();
    const ReplySlot::Reveal::Tick step =
        reveal_->tick(text, running,
                      (services_.clock != nullptr ? *services_.clock : viewClock()).now(), reading);
    if (step.speak && services_.announcer) {
        services_.announcer->announce(*step.speak);
    }
    refresh();
    if (step.keepInView && services_.keepInView) {
        services_.keepInView();
    }
    if (step.finished) {
        ticking_ = false;
        return;
    }
    schedule();
}

LiveWorking::LiveWorking(PrototypeStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("liveWorking");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    liveToken_ = store_.observe(PrototypeStore::Field::live, [this] { refresh(); });
    hide();
}

void LiveWorking::set(const TovinTask& task, const std::string& assistant,
                      const std::optional<std::string>& step) {
    task_ = task;
    assistant_ = assistant;
    step_ = step;
    refresh();
}

void LiveWorking::refresh() {
    if (!task_ || task_->state != TaskState::running) {
        if (indicator_ != nullptr) {
            // Nothing of it acts on the store, so it can go at once.
            delete indicator_;
            indicator_ = nullptr;
        }
        hide();
        return;
    }
    const auto live = store_.live().find(task_->id());
    const std::optional<std::string> thinking =
        live == store_.live().end() ? std::nullopt : live->second.thinking;
    const std::optional<std::string> status =
        task_->status.empty() ? std::nullopt
                              : std::optional(TaskDetailView::shownText(
                                    *task_, task_->status, AppPaths::current().home().string()));
    if (indicator_ == nullptr) {
        indicator_ = new WorkingIndicator(status, task_->runStarted, assistant_, step_, thinking);
        FadeIn::fadeIn(indicator_);
        layout()->addWidget(indicator_);
    } else {
        indicator_->setValues(status, task_->runStarted, assistant_, step_, thinking);
    }
    show();
}

}  // namespace tovin
