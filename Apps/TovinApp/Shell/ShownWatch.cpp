#include "TovinApp/Shell/ShownWatch.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tovin {
namespace {

class ShowFilter final : public QObject {
  public:
    ShowFilter(QWidget* window, std::function<void()> shown)
        : QObject(window), shown_(std::move(shown)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            // After the show is over, so that what it does finds the window on screen.
            QTimer::singleShot(0, this, [this] { shown_(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> shown_;
};

}  // namespace

void watchShows(QWidget* window, std::function<void()> shown) {
    window->installEventFilter(new ShowFilter(window, std::move(shown)));
}

}  // namespace tovin
