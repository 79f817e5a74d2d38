#include "TovinApp/Shell/AppMenus.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

QAction* addItem(QMenu* menu, const char* title, const QKeySequence& keys,
                 std::function<void()> run) {
    QAction* action = menu->addAction(QString::fromStdString(loc(title)));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        // From any window of the app, not only the one that carries the bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] {
        if (run) {
            run();
        }
    });
    return action;
}

}  // namespace

AppMenus::AppMenus(PrototypeStore& store, TextSize& textSize, Actions actions, QWidget* parent)
    : store_(store), textSize_(textSize), actions_(std::move(actions)) {
    bar_ = new QMenuBar(parent);
    bar_->setObjectName("appMenus");
    auto open = [this](std::string id) {
        return [this, id = std::move(id)] {
            if (actions_.openWindow) {
                actions_.openWindow(id);
            }
        };
    };

    QMenu* app = bar_->addMenu(QString::fromStdString(loc("Tovin")));
    addItem(app, "About Tovin", {}, [this] {
        if (actions_.about) {
            actions_.about();
        }
    });
    addItem(app, "Check for Updates…", {}, [this] {
        // The settings' About part is what an open main window shows; no window is opened.
        store_.openSettings(SettingsPart::about);
        if (actions_.checkForUpdates) {
            actions_.checkForUpdates();
        }
    });
    app->addSeparator();
    addItem(app, "Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), open("settings"));
    app->addSeparator();
    addItem(app, "Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
        if (actions_.quit) {
            actions_.quit();
        }
    });

    QMenu* file = bar_->addMenu(QString::fromStdString(loc("File")));
    addItem(file, "New Task", QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        if (actions_.newTask) {
            actions_.newTask();
        }
    });
    addItem(file, "New Project…", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N),
            [this] { store_.setProjectSheet(ProjectSheet{}); });

    QMenu* view = bar_->addMenu(QString::fromStdString(loc("View")));
    bigger_ = addItem(view, "Make Text Bigger", QKeySequence(Qt::CTRL | Qt::Key_Plus),
                      [this] { textSize_.grow(); });
    smaller_ = addItem(view, "Make Text Smaller", QKeySequence(Qt::CTRL | Qt::Key_Minus),
                       [this] { textSize_.shrink(); });
    defaultSize_ = addItem(view, "Default Text Size", QKeySequence(Qt::CTRL | Qt::Key_0),
                           [this] { textSize_.reset(); });
    view->addSeparator();

    QMenu* task = bar_->addMenu(QString::fromStdString(loc("Task")));
    addItem(task, "Stop All Tasks", QKeySequence(Qt::CTRL | Qt::Key_Period),
            [this] { store_.stopAll(); });

    QMenu* window = bar_->addMenu(QString::fromStdString(loc("Window")));
    addItem(window, "Plugins", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P), open("plugins"));
    addItem(window, "Memory", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_M), open("memory"));

    // A short menu (Task has one item) is still as wide as a menu of its bar, with room between
    // its items and their keys.
    for (QAction* title : bar_->actions()) {
        if (QMenu* menu = title->menu()) {
            menu->setMinimumWidth(QFontMetrics(menu->font()).averageCharWidth() * 30);
        }
    }

    textSizeToken_ = textSize_.observe([this] { refreshTextSizes(); });
    refreshTextSizes();
}

AppMenus::~AppMenus() = default;

void AppMenus::refreshTextSizes() {
    bigger_->setEnabled(textSize_.canGrow());
    smaller_->setEnabled(textSize_.canShrink());
    // Exactly 1: a scale between the steps (set by hand) can still go back to the default.
    defaultSize_->setEnabled(textSize_.scale() != 1.0);
}

QAction* AppMenus::item(const std::string& title) const {
    const QString wanted = QString::fromStdString(loc(title));
    for (QAction* menu : bar_->actions()) {
        if (menu->menu() == nullptr) {
            continue;
        }
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == wanted) {
                return action;
            }
        }
    }
    return nullptr;
}

}  // namespace tovin
