#include "TovinApp/CommandBar/CommandPanel.h"

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

#include "TovinApp/CommandBar/CommandBarView.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

xcb_connection_t* panelXcb() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t panelAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

// Whether a compositing manager runs on the first screen (it owns _NET_WM_CM_S0).
bool compositorRuns() {
    xcb_connection_t* connection = panelXcb();
    if (connection == nullptr) {
        return false;
    }
    const xcb_atom_t selection = panelAtom(connection, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

BarRect barRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()),
            static_cast<double>(rect.width()), static_cast<double>(rect.height())};
}

unsigned barModifiers(Qt::KeyboardModifiers modifiers) {
    unsigned held = 0;
    held |= modifiers.testFlag(Qt::ShiftModifier) ? CommandBarController::shift : 0;
    held |= modifiers.testFlag(Qt::ControlModifier) ? CommandBarController::control : 0;
    held |= modifiers.testFlag(Qt::AltModifier) ? CommandBarController::alt : 0;
    held |= modifiers.testFlag(Qt::MetaModifier) ? CommandBarController::meta : 0;
    return held;
}

}  // namespace

std::optional<BarMainWindow> barMainWindow(const QWidget* window) {
    if (window == nullptr || !window->isVisible() || window->isMinimized()) {
        return std::nullopt;
    }
    BarMainWindow main;
    main.content = barRect(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        main.available = barRect(screen->availableGeometry());
    }
    return main;
}

CommandPanel::CommandPanel(CommandBarController& controller,
                           CommandBarController::WindowActions actions,
                           std::function<QWidget*()> mainWindow,
                           std::function<void()> openSoundSettings)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      actions_(std::move(actions)),
      mainWindow_(std::move(mainWindow)) {
    setAccessibleName(QStringLiteral("Tovin command bar"));
    setWindowTitle(QStringLiteral("Tovin"));
    // A Wayland compositor is always one; X11 tells through the manager's selection.
    composited_ =
        QGuiApplication::platformName().startsWith(QStringLiteral("wayland")) || compositorRuns();
    if (composited_) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new CommandBarView(controller, std::move(openSoundSettings));
    layout->addWidget(view_);
    // Keys reach the focused field first; the bar has to see them before it does.
    qApp->installEventFilter(this);
}

CommandPanel::~CommandPanel() {
    qApp->removeEventFilter(this);
    if (chooser_) {
        chooser_->deleteLater();
    }
}

CommandBarController::MakeWindow CommandPanel::maker(std::function<QWidget*()> mainWindow,
                                                     std::function<void()> openSoundSettings) {
    return [mainWindow = std::move(mainWindow), openSoundSettings = std::move(openSoundSettings)](
               CommandBarController& controller, CommandBarController::WindowActions actions) {
        return std::make_unique<CommandPanel>(controller, std::move(actions), mainWindow,
                                              openSoundSettings);
    };
}

void CommandPanel::position(const std::optional<BarRect>& detail) {
    layOut();
    const QSize fit = size();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const BarPoint placed = placeBar(
        fit.width(), fit.height(), barMainWindow(mainWindow_ ? mainWindow_() : nullptr), detail,
        primary != nullptr ? std::optional(barRect(primary->availableGeometry())) : std::nullopt,
        BarPoint{static_cast<double>(x()), static_cast<double>(y())});
    move(static_cast<int>(std::lround(placed.x)), static_cast<int>(std::lround(placed.y)));
}

void CommandPanel::present() {
    const bool wasHidden = !isVisible();
    show();
    if (wasHidden) {
        joinEveryWorkspace();
    }
    raise();
    activateWindow();
    askToBeActive();
}

void CommandPanel::askToBeActive() {
    xcb_connection_t* connection = panelXcb();
    if (connection == nullptr || windowHandle() == nullptr) {
        return;
    }
    const xcb_atom_t active = panelAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (active == XCB_ATOM_NONE || screen == nullptr) {
        return;
    }
    // The hot key arrives on a connection of its own, so Qt's own request carries the time of
    // an older event, and a window manager that guards against focus stealing may refuse it. The
    // bar is only ever shown at the person's request: it asks as a pager does, which window
    // managers grant.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(winId());
    message.type = active;
    message.data.data32[0] = 2;  // from a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

void CommandPanel::orderOut() {
    hide();
}

void CommandPanel::layOut() {
    ensurePolished();
    layout()->activate();
    adjustSize();
    if (!isVisible()) {
        // On the window before it is first mapped, where a window manager reads it.
        (void)winId();
        joinEveryWorkspace();
    }
}

void CommandPanel::displayNow() {
    repaint();
}

void CommandPanel::chooseFiles(std::function<void(std::optional<std::vector<Url>>)> done) {
    auto* chooser = new QFileDialog(nullptr, QStringLiteral("Choose files for this task."));
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Attach"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser_ = chooser;
    connect(chooser, &QDialog::finished, this, [chooser, done = std::move(done)](int result) {
        if (result != QDialog::Accepted) {
            done(std::nullopt);
            return;
        }
        std::vector<Url> files;
        for (const QString& path : chooser->selectedFiles()) {
            files.push_back(Url::fromFilePath(path.toStdString()));
        }
        done(std::move(files));
    });
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
}

void CommandPanel::joinEveryWorkspace() {
    xcb_connection_t* connection = panelXcb();
    if (connection == nullptr || windowHandle() == nullptr) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_atom_t desktop = panelAtom(connection, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) {
        return;
    }
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                        1, &everyDesktop);
    // A window manager moves a window it already manages only when asked through the root.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = desktop;
    message.data.data32[0] = everyDesktop;
    message.data.data32[1] = 2;  // from an application
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen != nullptr) {
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

bool CommandPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && actions_.keyDown) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (actions_.keyDown(key->key(), barModifiers(key->modifiers()))) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CommandPanel::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && actions_.resign) {
        const bool handled = QWidget::event(event);
        actions_.resign();
        return handled;
    }
    return QWidget::event(event);
}

void CommandPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && actions_.cancel) {
        actions_.cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CommandPanel::paintEvent(QPaintEvent*) {
    if (composited_) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), qColor(Palette::windowBackground()));
    painter.setPen(QPen(qColor(Palette::separator()), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tovin
