#pragma once

#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

#include "TovinApp/Shell/MenuBarContent.h"
#include "TovinApp/Shell/MenuBarIcon.h"

class QSystemTrayIcon;
class QWidget;

namespace tovin {

class PrototypeStore;

// Tovin's item in the desktop's tray (a StatusNotifier host, or an XEmbed tray): the mascot icon
// for the store's active task, its tooltip the accessibility label, and a click that shows the
// panel (`MenuBarContent`) as a popup at the icon, or at the pointer when the host does not say
// where the icon is.
//
// Threads: the main thread only.
class MenuBarLabel {
  public:
    // Whether the desktop has a tray to put the item in.
    static bool trayAvailable();

    MenuBarLabel(PrototypeStore& store, MenuBarContent::Actions actions);
    ~MenuBarLabel();
    MenuBarLabel(const MenuBarLabel&) = delete;
    MenuBarLabel& operator=(const MenuBarLabel&) = delete;

    // The popup with the panel, near `at` (global coordinates) and on its screen.
    void showPanel(QPoint at);
    QWidget* panel() const { return popup_; }
    QSystemTrayIcon* icon() const { return icon_.get(); }
    const MenuBarIcon::Look& look() const { return look_; }

  private:
    void refresh();

    PrototypeStore& store_;
    MenuBarContent::Actions actions_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QWidget* popup_ = nullptr;
    MenuBarIcon::Look look_;
    bool lightIcons_ = false;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
