#include "TovinApp/Shell/MenuBarLabel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinUI/Style.h"

namespace tovin {

bool MenuBarLabel::trayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

MenuBarLabel::MenuBarLabel(PrototypeStore& store, MenuBarContent::Actions actions)
    : store_(store), actions_(std::move(actions)), icon_(std::make_unique<QSystemTrayIcon>()) {
    lightIcons_ = MenuBarIcon::darkPanel();
    QObject::connect(
        icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                const QRect where = icon_->geometry();
                showPanel(where.isValid() ? where.bottomLeft() : QCursor::pos());
            }
        });
    tokens_.push_back(store_.observe(PrototypeStore::Field::tasks, [this] { refresh(); }));
    look_ = MenuBarIcon::look(std::nullopt);
    refresh();
    icon_->show();
}

MenuBarLabel::~MenuBarLabel() {
    delete popup_;
}

void MenuBarLabel::refresh() {
    const std::optional<TovinTask> active = store_.activeTask();
    const MenuBarIcon::Look look =
        MenuBarIcon::look(active ? std::optional(active->state) : std::nullopt);
    if (look == look_ && !icon_->icon().isNull()) {
        return;  // frequent task updates cost nothing
    }
    look_ = look;
    icon_->setIcon(QIcon(QPixmap::fromImage(MenuBarIcon::image(look.image, lightIcons_))));
    icon_->setToolTip(QString::fromStdString(look.label));
}

void MenuBarLabel::showPanel(QPoint at) {
    if (popup_ == nullptr) {
        popup_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        popup_->setObjectName("trayPanel");
        popup_->setPalette(windowPalette());
        popup_->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // The panel steps aside for what its buttons open.
        MenuBarContent::Actions actions = actions_;
        QWidget* popup = popup_;
        for (std::function<void()>* action : {&actions.newTask, &actions.openMain}) {
            *action = [popup, run = std::move(*action)] {
                popup->close();
                if (run) {
                    run();
                }
            };
        }
        layout->addWidget(new MenuBarContent(store_, std::move(actions), popup_));
    }
    popup_->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    QPoint place = at;
    if (screen != nullptr) {
        const QRect room = screen->availableGeometry();
        const QSize size = popup_->sizeHint();
        place.setX(std::clamp(at.x() - size.width() / 2, room.left(),
                              std::max(room.left(), room.right() - size.width())));
        // Under the point on a top panel, above it on a bottom one.
        place.setY(at.y() + size.height() <= room.bottom()
                       ? at.y()
                       : std::max(room.top(), at.y() - size.height()));
    }
    popup_->move(place);
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
}

}  // namespace tovin
