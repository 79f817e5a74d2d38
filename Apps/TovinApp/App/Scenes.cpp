#include "TovinApp/App/Scenes.h"

#include <QtGui/qguiapplication_platform.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <utility>

#include "TovinApp/Shell/QuitCheck.h"
#include "TovinCore/Localization/Loc.h"

namespace tovin {
namespace {

// Closing the main window ends the app while there is no menu-bar item to keep it alive.
class QuitOnClose final : public QObject {
  public:
    QuitOnClose(QObject* parent, std::shared_ptr<bool> quits)
        : QObject(parent), quits_(std::move(quits)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && *quits_) {
            // Tasks that can't be saved are lost at quit: the person decides first.
            if (!QuitCheck::mayQuit(qobject_cast<QWidget*>(watched))) {
                event->ignore();
                return true;
            }
            QCoreApplication::quit();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::shared_ptr<bool> quits_;
};

}  // namespace

QRect Scenes::firstPlace(const QRect& over, QSize size, const QRect& available) {
    size = size.boundedTo(available.size());
    QRect place(QPoint(0, 0), size);
    place.moveCenter(over.center());
    // Inside the screen: the right and bottom edges first, so that the top-left wins on a screen
    // smaller than the window.
    place.moveRight(std::min(place.right(), available.right()));
    place.moveBottom(std::min(place.bottom(), available.bottom()));
    place.moveLeft(std::max(place.left(), available.left()));
    place.moveTop(std::max(place.top(), available.top()));
    return place;
}

void Scenes::placeFirst(QWidget* window, const Scene& scene) const {
    const QWidget* main = this->window("main");
    if (scene.id == "main" || main == nullptr || !main->isVisible() || main->screen() == nullptr) {
        return;
    }
    const QRect available = main->screen()->availableGeometry();
    // The frame the window manager will put around the window, as it put one around the main
    // window: the whole of it, title bar included, stays on the screen.
    const QRect outer = main->frameGeometry();
    const QRect inner = main->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // A main window the window manager has not placed yet (the welcome window opens as it first
    // shows) will be where managers put a new window: in the middle of the screen.
    QRect over = outer;
    if (main->windowHandle() == nullptr || !main->windowHandle()->isExposed()) {
        over.moveCenter(available.center());
    }
    window->ensurePolished();
    const QSize size = scene.size.isEmpty() ? window->sizeHint().expandedTo(window->minimumSize())
                                            : window->size();
    const QRect place = firstPlace(over, size.grownBy(frame), available);
    window->resize(place.size().shrunkBy(frame));
    // The frame's corner, as a move of a window sets it.
    window->move(place.topLeft());
}

const std::vector<Scenes::Scene>& Scenes::all() {
    static const std::vector<Scene> scenes{
        {"main", "Tovin", QSize(1000, 680)},      {"onboarding", "Welcome to Tovin", QSize()},
        {"preview", "Preview", QSize(1100, 780)}, {"settings", "Settings", QSize(960, 680)},
        {"plugins", "Plugins", QSize(1040, 720)}, {"memory", "Memory", QSize(560, 480)},
    };
    return scenes;
}

Scenes::~Scenes() {
    // Taken out first: a window that ends with its close takes itself out of the map as it goes.
    const std::map<std::string, QWidget*> windows = std::exchange(windows_, {});
    for (const auto& [id, window] : windows) {
        delete window;
    }
    const auto valued = std::exchange(valuedWindows_, {});
    for (const auto& [key, window] : valued) {
        delete window;
    }
}

void Scenes::hostValued(const std::string& id,
                        std::function<QWidget*(const std::string& value)> content) {
    valuedContents_[id] = std::move(content);
}

QWidget* Scenes::window(const std::string& id, const std::string& value) const {
    const auto found = valuedWindows_.find({id, value});
    return found == valuedWindows_.end() ? nullptr : found->second;
}

QWidget* Scenes::open(const std::string& id, const std::string& value) {
    const auto scene =
        std::find_if(all().begin(), all().end(), [&](const Scene& each) { return each.id == id; });
    if (scene == all().end()) {
        return nullptr;
    }
    QWidget* shown = window(id, value);
    if (shown == nullptr) {
        const auto content = valuedContents_.find(id);
        shown = content != valuedContents_.end() ? content->second(value) : new QWidget;
        shown->setWindowTitle(QString::fromStdString(loc(scene->title)));
        if (!scene->size.isEmpty()) {
            shown->resize(scene->size);
        }
        placeFirst(shown, *scene);
        shown->setAttribute(Qt::WA_DeleteOnClose);
        const std::pair<std::string, std::string> key{id, value};
        QObject::connect(shown, &QObject::destroyed, shown,
                         [this, key] { valuedWindows_.erase(key); });
        valuedWindows_[key] = shown;
    }
    return present(shown);
}

QWidget* Scenes::present(QWidget* shown) {
    shown->show();
    shown->setWindowState((shown->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    shown->raise();
    shown->activateWindow();
    // The window goes to the display server now, not after whatever the event loop finds waiting
    // first (the start-up's results, a page's timers): it comes on screen while they run. Only
    // on the X platform: the offscreen one answers as X too, with no connection.
    auto* x11 = qGuiApp != nullptr && QGuiApplication::platformName() == QStringLiteral("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    if (x11 != nullptr && x11->connection() != nullptr) {
        xcb_flush(x11->connection());
    }
    return shown;
}

void Scenes::host(const std::string& id, std::function<QWidget*()> content, bool freshEachOpen) {
    contents_[id] = std::move(content);
    fresh_[id] = freshEachOpen;
}

QWidget* Scenes::window(const std::string& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second;
}

QWidget* Scenes::open(const std::string& id) {
    const auto scene =
        std::find_if(all().begin(), all().end(), [&](const Scene& each) { return each.id == id; });
    if (scene == all().end()) {
        return nullptr;
    }
    QWidget* shown = window(id);
    if (shown == nullptr) {
        const auto content = contents_.find(id);
        shown = content != contents_.end() ? content->second() : new QWidget;
        shown->setWindowTitle(QString::fromStdString(loc(scene->title)));
        if (!scene->size.isEmpty()) {
            shown->resize(scene->size);
        }
        if (id == "main") {
            shown->installEventFilter(new QuitOnClose(shown, mainClosingQuits_));
        }
        placeFirst(shown, *scene);
        if (fresh_[id]) {
            shown->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(shown, &QObject::destroyed, shown, [this, id] { windows_.erase(id); });
        }
        windows_[id] = shown;
    }
    return present(shown);
}

}  // namespace tovin
