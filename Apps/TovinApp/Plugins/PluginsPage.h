#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "TovinApp/Plugins/PluginsPageModel.h"
#include "TovinUI/Form/Sheet.h"

class QLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tovin {

class PageHeader;
class ProblemRow;
class SidebarList;
class SkillRow;

// The folder picker of the skills: the toolkit's own dialog (the desktop's would take either
// folders or files, not both), several folders and files at once.
class SkillFolderPicker final : public QFileDialog {
  public:
    explicit SkillFolderPicker(QWidget* parent);

    // What was chosen, in the order shown; empty until accepted.
    const std::vector<std::filesystem::path>& picked() const { return picked_; }

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void allowSeveral();

    std::vector<std::filesystem::path> picked_;
};

// The plugins page: the sidebar of the four parts, the part's header, the search field, the
// problem banner and the part's sections in the page grid, and the sheets hung on it (connect,
// add an app, import, a provider's key, the folder picker). Everything it shows comes from its
// `PluginsPageModel`; the sections are made again after every change. It reads the skills and the
// connectors file again each time it comes on screen. Escape closes the window.
//
// Threads: the main thread only.
class PluginsPage final : public QWidget {
  public:
    explicit PluginsPage(PluginsPageModel::Services services, QWidget* parent = nullptr);
    ~PluginsPage() override;

    PluginsPageModel& model() { return *model_; }
    SidebarList* sidebar() const { return sidebar_; }
    PageHeader* header() const { return header_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* clearSearch() const { return clear_; }
    ProblemRow* banner() const { return banner_; }
    // The sections of the shown part.
    QWidget* content() const { return content_; }
    // The sheet on screen, if any.
    Sheet* sheet() const { return sheet_; }

    // One skill's row, with the skill's menu at its end.
    SkillRow* skillRow(const SkillGuide& skill);

    // Sheets the person opens from the rows.
    void openAddApp();
    void openImport();
    void openFolderPicker();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void redraw();
    void rebuild();
    void openSheets();
    QWidget* section(const PluginsSection& section);
    QWidget* providerRow(WebSearchProvider provider);
    // "New Skill…", "Add from Folder…" and "Open Skills Folder".
    QLayout* skillButtons();

    std::unique_ptr<PluginsPageModel> model_;
    SidebarList* sidebar_;
    PageHeader* header_;
    QLineEdit* search_;
    QPushButton* clear_;
    QScrollArea* scroll_;
    ProblemRow* banner_;
    QWidget* content_ = nullptr;
    QVBoxLayout* sections_;
    QPointer<Sheet> sheet_;
    bool rebuilding_ = false;
    PluginsPageModel::Token token_;
};

}  // namespace tovin
