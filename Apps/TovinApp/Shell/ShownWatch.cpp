#include "TovinApp/Shell/ShownWatch.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tovin {
namespace {

// The longest a show waits for the window system to put the window on screen.
constexpr int kShownWatchPatience = 1000;

class ShowFilter final : public QObject {
  public:
    ShowFilter(QWidget* window, std::function<void()> shown)
        : QObject(window), window_(window), shown_(std::move(shown)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            // Once the window is on screen, so that what `shown` does neither delays it nor
            // finds it missing: at its first exposure, or after a while without one.
            QWindow* handle = window_->windowHandle();
            if (handle == nullptr || handle->isExposed()) {
                QTimer::singleShot(0, this, [this] { shown_(); });
                return QObject::eventFilter(watched, event);
            }
            waiting_ = handle;
            handle->installEventFilter(this);
            ++generation_;
            QTimer::singleShot(kShownWatchPatience, this, [this, generation = generation_] {
                if (waiting_ && generation == generation_) {
                    call();
                }
            });
        } else if (watched == waiting_ && event->type() == QEvent::Expose &&
                   waiting_->isExposed()) {
            // After the exposure's own painting.
            QTimer::singleShot(0, this, [this, generation = generation_] {
                if (waiting_ && generation == generation_) {
                    call();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void call() {
        if (waiting_) {
            waiting_->removeEventFilter(this);
        }
        waiting_ = nullptr;
        shown_();
    }

    QWidget* window_;
    QPointer<QWindow> waiting_;
    unsigned generation_ = 0;
    std::function<void()> shown_;
};

}  // namespace

void watchShows(QWidget* window, std::function<void()> shown) {
    window->installEventFilter(new ShowFilter(window, std::move(shown)));
}

}  // namespace tovin
