#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovinMac/Store/SidebarItem.h"
#include "TovinMac/Window/HomePage.h"
#include "TovinMac/Window/SidebarRow.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tovin {

class PrototypeStore;

// The button that shows or hides the computer panel.
class PanelToggle final : public QWidget {
  public:
    PanelToggle(std::function<bool()> isOn, std::function<void(bool)> setOn,
                QWidget* parent = nullptr);
    void refresh();
    QToolButton* button() const { return button_; }

  private:
    std::function<bool()> isOn_;
    std::function<void(bool)> setOn_;
    QToolButton* button_;
};

// The main window's content: the sidebar (tasks, specialists, projects, routines and search),
// the detail column routed by the store's selection, and the computer panel beside it.
//
// Threads: the main thread only.
class MainWindow final : public QWidget {
  public:
    // `openWindow` opens another window of the app by its scene id ("plugins", "settings").
    MainWindow(PrototypeStore& store, std::function<void(const std::string&)> openWindow,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Nothing selected: the home page.
    void newTask();
    void setSearch(const QString& text);
    bool showsPanel() const { return showsPanel_; }
    void setShowsPanel(bool on);

    // For tests and screenshots.
    QTreeWidget* sidebar() const { return list_; }
    QLabel* emptyState() const { return empty_; }
    HomePage* homePage() const { return home_; }
    QWidget* detail() const;
    const std::vector<SidebarRow>& rows() const { return rows_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshSidebar();
    void selectionChanged();
    void routeDetail();
    void showSelectionInList();

    PrototypeStore& store_;
    std::function<void(const std::string&)> openWindow_;
    std::optional<SidebarItem> previous_;
    HomeDraft draft_;
    bool showsPanel_ = false;
    bool syncing_ = false;
    std::vector<SidebarRow> rows_;
    QSplitter* split_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QStackedWidget* details_ = nullptr;
    HomePage* home_ = nullptr;
    QWidget* inspector_ = nullptr;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
