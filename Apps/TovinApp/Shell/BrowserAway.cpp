#include "TovinApp/Shell/BrowserAway.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

#include "TovinCore/Task/HelpRequest.h"

namespace tovin {

// The main window's shows, hides and state changes, told to the rule.
class BrowserAwayWatch final : public QObject {
  public:
    BrowserAwayWatch(QWidget* window, BrowserAway& rule) : rule_(rule) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) {
            rule_.update();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    BrowserAway& rule_;
};

BrowserAway::BrowserAway(PrototypeStore& store, std::function<bool()> mainShown,
                         std::function<void(bool away)> keepAway, bool cardsHideBrowser)
    : store_(store),
      mainShown_(std::move(mainShown)),
      keepAway_(std::move(keepAway)),
      cardsHideBrowser_(cardsHideBrowser) {}

BrowserAway::~BrowserAway() = default;

void BrowserAway::install(QWidget* mainWindow) {
    token_ = store_.observe(PrototypeStore::Field::tasks, [this] { update(); });
    if (mainWindow != nullptr) {
        watch_ = std::make_unique<BrowserAwayWatch>(mainWindow, *this);
    }
    update();
}

void BrowserAway::update() {
    // Only a task that needs the person can wait for a sign-in; those are held whole.
    std::vector<TovinTask> waiting;
    std::set<Uuid> cards;
    for (const TaskEntry& task : store_.tasks()) {
        if (task.state == TaskState::needsYou) {
            if (const TovinTask* stored = store_.storedTask(task.id())) {
                waiting.push_back(*stored);
                if (stored->help) {
                    cards.insert(task.id());
                }
            }
        }
    }
    const bool shown = mainShown_ && mainShown_();
    const bool fresh = std::any_of(cards.begin(), cards.end(),
                                   [&](const Uuid& id) { return !waiting_.contains(id); });
    waiting_ = std::move(cards);
    const bool now = away(waiting, shown, cardsHideBrowser_);
    if (now != away_) {
        away_ = now;
        keepAway_(now);
    } else if (fresh && shown && !now && !cardsHideBrowser_) {
        keepAway_(false);
    }
}

bool BrowserAway::away(const std::vector<TovinTask>& tasks, bool mainShown, bool cardsHideBrowser) {
    return std::any_of(tasks.begin(), tasks.end(), [&](const TovinTask& task) {
        if (task.state != TaskState::needsYou || !task.help) {
            return false;
        }
        return mainShown ? cardsHideBrowser : task.help->as<HelpRequest::Login>() != nullptr;
    });
}

}  // namespace tovin
