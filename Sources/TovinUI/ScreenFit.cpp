#include "TovinUI/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tovin::ScreenFit {
namespace {

// Windows that are not a person's to place: the ones a menu, a tooltip or a completer opens.
bool placedByWindowManager(const QWidget* window) {
    if (window == nullptr || !window->isWindow()) {
        return false;
    }
    switch (window->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow:
            return false;
        default:
            return !window->testAttribute(Qt::WA_DontShowOnScreen);
    }
}

class ScreenFitWatch final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (placedByWindowManager(window)) {
                fit(window, frameGuess());
                // Once the window manager has framed the window, its real frame decides.
                QTimer::singleShot(250, window, [shown = QPointer<QWidget>(window)] {
                    if (shown && shown->isVisible()) {
                        const QRect outer = shown->frameGeometry();
                        const QRect inner = shown->geometry();
                        fit(shown, QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                            outer.right() - inner.right(),
                                            outer.bottom() - inner.bottom()));
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

ScreenFitWatch* gWatch = nullptr;

}  // namespace

QRect within(const QRect& wanted, const QRect& available) {
    QRect place(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    place.moveRight(std::min(place.right(), available.right()));
    place.moveBottom(std::min(place.bottom(), available.bottom()));
    place.moveLeft(std::max(place.left(), available.left()));
    place.moveTop(std::max(place.top(), available.top()));
    return place;
}

QMargins frameGuess() {
    QMargins largest(4, 32, 4, 4);
    bool seen = false;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !placedByWindowManager(window)) {
            continue;
        }
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                             outer.right() - inner.right(), outer.bottom() - inner.bottom());
        if (frame.top() <= 0) {
            continue;  // not framed yet
        }
        largest = seen ? QMargins(std::max(largest.left(), frame.left()),
                                  std::max(largest.top(), frame.top()),
                                  std::max(largest.right(), frame.right()),
                                  std::max(largest.bottom(), frame.bottom()))
                       : frame;
        seen = true;
    }
    return largest;
}

void fit(QWidget* window, const QMargins& frame) {
    QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr ||
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // A window not placed yet has no frame position of its own: the manager places it inside.
    const QRect outer = window->geometry().marginsAdded(frame);
    const QRect place = within(outer, available);
    const QSize inner = place.size().shrunkBy(frame);
    if (inner != window->size()) {
        window->resize(inner.expandedTo(window->minimumSize()));
    }
    // A window neither moved by the app nor on screen yet is the manager's to place, and a move
    // would take that from it.
    const bool placed = window->testAttribute(Qt::WA_Moved) ||
                        (window->windowHandle() != nullptr && window->windowHandle()->isExposed());
    if (placed && place.topLeft() != outer.topLeft()) {
        // As a move of a window sets it: the frame's corner.
        window->move(place.topLeft());
    }
}

void install() {
    if (gWatch != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    gWatch = new ScreenFitWatch(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gWatch);
}

}  // namespace tovin::ScreenFit
