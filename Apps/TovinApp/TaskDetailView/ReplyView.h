#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "TovinApp/LiveReply/ReplySlot.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace tovin {

class MessageBubble;
class WorkingIndicator;

// The reply at the end of a task's conversation: one assistant bubble with the running task's
// draft, revealed at about thirty steps a second, or the done task's status, whole at once with
// "Try Again". It reads the newest task and live text from the store on each tick, keeps the
// conversation at its end while the page follows (`keepInView`), and hands finished sentences to
// the announcer.
//
// Threads: the main thread only. The tick is a delayed closure on `main`, posted only while the
// bubble shows; it stops when the reply has finished, the slot shows another task or the view
// goes.
class ReplyView final : public QWidget {
  public:
    struct Services {
        std::shared_ptr<MainExecutor> main;
        Clock* clock = nullptr;                // the view clock when null
        std::shared_ptr<Announcer> announcer;  // none: nothing is read aloud
        std::function<void()> keepInView;      // scrolls to the end when the page follows
        std::function<bool()> reduceMotion;    // the desktop's setting when empty
    };

    ReplyView(PrototypeStore& store, Services services, QWidget* parent = nullptr);
    ~ReplyView() override;

    // The snapshot the page was drawn with; another task starts over.
    void setTask(const TovinTask& task);

    // For tests: the bubble (null while nothing shows) and the reveal.
    MessageBubble* bubble() const { return bubble_; }
    const ReplySlot::Reveal& reveal() const { return *reveal_; }
    bool ticking() const { return ticking_; }

  private:
    void refresh();
    void schedule();
    void tick();
    // The text the slot shows for `task` (ReplySlot::target), in place.
    std::optional<std::string_view> target(const TovinTask& task) const;
    // The store's copy of task `id`, or null.
    const TovinTask* stored(const Uuid& id) const;
    // The task shown: the store's copy, or the one given when the store holds none.
    const TovinTask* shownTask() const;

    PrototypeStore& store_;
    Services services_;
    std::optional<Uuid> shown_;      // the task shown
    std::optional<TovinTask> task_;  // it, when the store holds no copy of it
    std::unique_ptr<ReplySlot::Reveal> reveal_;
    bool appeared_ = false;
    bool ticking_ = false;
    MainExecutor::Delayed next_;
    MessageBubble* bubble_ = nullptr;
    // The length of the reply the bubble was given by its beginning alone; 0 when it has it whole.
    std::size_t cutFrom_ = 0;
    PrototypeStore::Token liveToken_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The working line of a running task: its status, how long it has worked, the assistant, the step
// under way and the thinking text (from the store's live text). Nothing in any other state.
class LiveWorking final : public QWidget {
  public:
    explicit LiveWorking(PrototypeStore& store, QWidget* parent = nullptr);

    void set(const TovinTask& task, const std::string& assistant,
             const std::optional<std::string>& step);
    WorkingIndicator* indicator() const { return indicator_; }

  private:
    void refresh();

    PrototypeStore& store_;
    std::optional<TovinTask> task_;
    std::string assistant_;
    std::optional<std::string> step_;
    WorkingIndicator* indicator_ = nullptr;
    PrototypeStore::Token liveToken_;
};

}  // namespace tovin
