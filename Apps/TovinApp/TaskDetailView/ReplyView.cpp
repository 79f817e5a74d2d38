#include "TovinApp/TaskDetailView/ReplyView.h"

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
    if (!shown_ || *shown_ != task.id()) {
        next_.cancel();
        ticking_ = false;
        appeared_ = false;
        reveal_ = std::make_unique<ReplySlot::Reveal>(
            (services_.clock != nullptr ? *services_.clock : viewClock()).now());
    }
    shown_ = task.id();
    // The store's copy is read in place (a whole reply in the status is not copied again); only a
    // task the store does not hold is kept here.
    if (stored(task.id()) != nullptr) {
        task_.reset();
    } else {
        task_ = task;
    }
    refresh();
}

const TovinTask* ReplyView::stored(const Uuid& id) const {
    return store_.storedTask(id);
}

const TovinTask* ReplyView::shownTask() const {
    if (!shown_) {
        return nullptr;
    }
    const TovinTask* task = stored(*shown_);
    return task != nullptr ? task : task_ ? &*task_ : nullptr;
}

std::optional<std::string_view> ReplyView::target(const TovinTask& task) const {
    const auto live = store_.live().find(task.id());
    return ReplySlot::target(task, live == store_.live().end() ? nullptr : &live->second);
}

void ReplyView::refresh() {
    Trace::count("ReplySlot");
    const TovinTask* task = shownTask();
    if (task == nullptr) {
        hide();
        return;
    }
    const std::optional<std::string_view> text = target(*task);
    if (!text || text->empty()) {
        hide();
        return;
    }
    // The reveal and its reading out go over what shows of a reply, never more than a person
    // reads (the bubble's view shows the beginning of a longer one with "Show all").
    const std::string_view part = MarkdownView::shownPart(*text);
    const bool running = task->state == TaskState::running;
    if (!appeared_) {
        appeared_ = true;
        // Without an executor nothing ticks: the reply shows whole.
        const bool reduce =
            services_.main == nullptr ||
            (services_.reduceMotion ? services_.reduceMotion() : appearanceInForce().reduceMotion);
        reveal_->appear(running, reduce);
    }
    const bool streaming = reveal_->streaming(part, running);
    const std::int64_t lead = reveal_->lead(part);
    // Once it stops streaming the bubble has the whole reply, to copy and to show all of; it is
    // copied only when the bubble takes it, not at every tick. A reply longer than shows is given
    // by its beginning, and the whole is copied from the store only when the person asks for it.
    const bool cut = !streaming && part.size() < text->size();
    const auto shown = [&] { return streaming ? reveal_->visible(part) : std::string(*text); };
    const auto whole = [this]() -> std::shared_ptr<const std::string> {
        const TovinTask* now = shownTask();
        const std::optional<std::string_view> all = now != nullptr ? target(*now) : std::nullopt;
        return all ? std::make_shared<const std::string>(*all) : nullptr;
    };
    if (bubble_ == nullptr) {
        const Uuid id = task->id();
        bubble_ = new MessageBubble(cut ? std::string() : shown(), MessageBubble::Sender::assistant,
                                    false, streaming, lead, std::nullopt, nullptr,
                                    [this, id] { store_.retry(id); });
        if (cut) {
            bubble_->setBeginning(std::string(part), whole);
        }
        layout()->addWidget(bubble_);
    } else if (cut) {
        if (cutFrom_ != text->size() || bubble_->text() != part) {
            bubble_->setBeginning(std::string(part), whole);
        }
    } else if (streaming || cutFrom_ != 0 || bubble_->text() != *text) {
        bubble_->setText(shown(), streaming, lead);
    }
    cutFrom_ = cut ? text->size() : 0;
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
    // The store's own copy, looked at in place: a long reply is not copied at every tick.
    const TovinTask* now = shownTask();
    if (now == nullptr) {
        ticking_ = false;
        return;
    }
    const std::string_view text = MarkdownView::shownPart(target(*now).value_or(""));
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
    // Only a running task shows a working line: a finished one (a whole reply in its status) is
    // not kept.
    if (task.state == TaskState::running) {
        task_ = task;
    } else {
        task_.reset();
    }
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
