#pragma once

#include <memory>

#include <QWidget>

#include "TovinApp/Settings/SettingsPageModel.h"

class QScrollArea;
class QSplitter;

namespace tovin {

class GeneralSettings;
class PageHeader;
class SidebarList;
struct SettingsServices;

// The page of the settings window: a sidebar of the ten parts in three groups, and the chosen
// part's header and content. The content is made each time the selection changes, except that
// Sites, Approvals, Keyboard & Voice and Appearance share one `GeneralSettings` for as long as
// the page moves among them. Escape closes the window. A new page (a window opened again) starts
// from "settingsPart" or a store request, not from the part last shown.
//
// Threads: the main thread only.
class SettingsPage final : public QWidget {
  public:
    // `services` must outlive the page.
    explicit SettingsPage(const SettingsServices& services, QWidget* parent = nullptr);
    ~SettingsPage() override;

    SettingsPageModel& model() { return *model_; }
    SidebarList* sidebar() const { return sidebar_; }
    PageHeader* header() const { return header_; }
    // The shown part's content view.
    QWidget* content() const { return content_; }
    QSplitter* splitter() const { return splitter_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showPart(SettingsPart part);

    const SettingsServices& services_;
    std::unique_ptr<SettingsPageModel> model_;
    QSplitter* splitter_;
    SidebarList* sidebar_;
    PageHeader* header_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    std::optional<SettingsPart> contentPart_;
    GeneralSettings* general_ = nullptr;
    SettingsPageModel::Token token_;
};

}  // namespace tovin
