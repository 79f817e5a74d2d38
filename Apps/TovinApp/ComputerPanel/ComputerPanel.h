#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinApp/ComputerPanel/ComputerPanelModel.h"
#include "TovinApp/ComputerPanel/ComputerTab.h"
#include "TovinApp/LiveFrameView/LiveFrameView.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/ComputerParts/ActivityRow.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tovin {

class ActivityList;
class ComputerStateBadge;
class FolderTree;
class LiveScreen;
class PrototypeStore;
class TaskScreen;
class ThisComputerSection;

// The main window's right-hand column while a task is shown: what the task's computer does. A
// header with the task's state, a row of four tabs ("View": Screen, Files, Commands, Activity),
// the chosen tab in a scroll area, and under every tab a last slot the host fills (the task's
// permissions). Every snapshot the host hands it redraws the chosen tab; the task's live screen,
// the open folder trees and the "This computer" section are kept across redraws.
//
// The tab is the host's (`tab`, `onTabChanged`): the panel only brings Screen forward when the
// task starts working in a browser or an app. The action audit and the task's own folder are read
// off the main thread whenever the task or its number of steps changes; a result that lands
// after its task or step count moved on is dropped. All actions go through the store.
//
// Threads: the main thread only.
class ComputerPanel final : public QWidget {
  public:
    struct Services {
        std::shared_ptr<UserDefaults> defaults;  // the standard ones when null
        // Whether Tovin works in the person's own Chrome; the browser setting when empty.
        std::function<bool()> personChrome;
        std::filesystem::path trajectories;  // where audits are; the app's when empty
        std::filesystem::path tasks;         // where tasks' own folders are; the app's when empty
        // Opens a file in Tovin's preview window.
        std::function<void(const Url&)> openPreview;
        // Runs a file read off the main thread; Qt's shared pool when empty.
        std::function<void(std::function<void()>)> reader;
        // Runs the live screen's rounds; Qt's shared pool when empty.
        LiveFrameView::Worker screenWorker;
        std::optional<text::DateText> dates;  // the person's when none
        // Where the "This computer" section runs; the store's executor when null (Qt's event
        // loop when the store has none).
        std::shared_ptr<MainExecutor> main;
    };

    ComputerPanel(PrototypeStore& store, Services services, QWidget* parent = nullptr);
    ~ComputerPanel() override;

    void setTask(std::optional<TovinTask> task);
    // The same from the store's copy (none: no task), copied into the panel's own in place, so a
    // long status that changes little reuses the room it had; of a whole reply in the status the
    // panel keeps the beginning (viewCopy).
    void setTask(const TovinTask* task);
    const std::optional<TovinTask>& task() const { return task_; }

    ComputerTab tab() const { return tab_; }
    // The host's choice (a browser card, the launch switch); tells `onTabChanged` only when the
    // panel itself or the person changes it.
    void setTab(ComputerTab tab);
    std::function<void(ComputerTab)> onTabChanged;

    // The last slot, under every tab (the permissions menu); the panel owns it.
    void setLastSlot(QWidget* view);

    // For tests and screenshots.
    QAbstractButton* tabButton(ComputerTab tab) const;
    QWidget* tabRow() const { return tabRow_; }
    ComputerStateBadge* badge() const { return badge_; }
    QWidget* content() const { return content_; }
    LiveScreen* screenFrame() const { return screen_; }
    TaskScreen* taskScreen() const { return taskScreen_; }
    QAbstractButton* screenButton() const { return screenButton_; }
    QLabel* captionLabel() const { return caption_; }
    ActivityList* activityList() const { return activityList_; }
    const std::vector<ActivityRow>& logged() const { return logged_; }
    const std::optional<Url>& ownFolder() const { return ownFolder_; }
    ThisComputerSection* thisComputer() const { return thisComputer_; }
    // The Files tab's tree of a folder, while it shows.
    FolderTree* treeOf(const Url& root) const;
    // The titles of the sections the chosen tab shows, in order.
    std::vector<std::string> sectionTitles() const;
    std::string copyAllText() const;
    // Copies the whole log, as "Copy All" does.
    void copyAll() const;

  private:
    // Brings the panel up to date with task_.
    void taskChanged();
    void rebuild();
    void refreshHeader();
    void refreshReads();
    QWidget* screenTab();
    QWidget* commandsTab();
    QWidget* activityTab();
    QWidget* filesTab();
    QWidget* section(const std::string& title, QWidget* content);
    FolderTree* tree(const Url& root, std::optional<std::string> title, int version, bool open);
    void chooseTab(ComputerTab tab);

    PrototypeStore& store_;
    Services services_;
    std::optional<TovinTask> task_;
    ComputerTab tab_ = ComputerTab::browser;
    ComputerPanelModel::TabFollow follow_;
    bool showsDetails_ = false;
    std::string readKey_;
    std::vector<ActivityRow> logged_;
    std::optional<Url> ownFolder_;
    std::vector<std::string> sections_;

    QLabel* heading_ = nullptr;
    QVBoxLayout* headerBox_ = nullptr;
    ComputerStateBadge* badge_ = nullptr;
    std::string badgeText_;
    QWidget* tabRow_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentBox_ = nullptr;
    QWidget* lastSlot_ = nullptr;
    // Kept across redraws, parked here while their tab is not shown.
    QWidget* keeper_ = nullptr;
    LiveScreen* screen_ = nullptr;
    TaskScreen* taskScreen_ = nullptr;
    ThisComputerSection* thisComputer_ = nullptr;
    std::map<std::string, FolderTree*> trees_;
    std::set<std::string> treesUsed_;
    // Remade with each redraw.
    QAbstractButton* screenButton_ = nullptr;
    QLabel* caption_ = nullptr;
    ActivityList* activityList_ = nullptr;
    std::vector<std::shared_ptr<void>> tokens_;
    UserDefaults::Subscription detailsWatch_;
};

}  // namespace tovin
