#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include "TovinApp/Specialists/SpecialistSheet.h"
#include "TovinApp/Store/SpecialistSheetRequest.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinPlatform/Core/Uuid.h"

class QLabel;
class QPushButton;

namespace tovin {

class LinkButton;
class ProjectPicker;
class PrototypeStore;
class WorkWithButton;

// The popover the chooser opens: the specialists (for the next task only) with "New Specialist…"
// and "Edit …", then the project, the apps and the skill. A `Qt::Popup` frame 300 wide; it is made
// afresh whenever what it shows changes, and closing it tells the button.
//
// Threads: the main thread only.
class WorkWithPopover final : public QFrame {
  public:
    explicit WorkWithPopover(WorkWithButton& button);

    // Made again from the store and the button's values.
    void rebuild();

    const std::vector<QPushButton*>& specialistRows() const { return rows_; }
    LinkButton* newSpecialistLink() const { return newLink_; }
    LinkButton* editLink() const { return editLink_; }        // null for the default specialist
    ProjectPicker* projectPicker() const { return picker_; }  // null while locked
    QLabel* projectText() const { return projectText_; }      // null unless locked
    QToolButton* appsMenu() const { return apps_; }           // null without apps
    QToolButton* skillMenu() const { return skill_; }
    // The menus' items as they are now (made when each opens).
    void fillApps();
    void fillSkills();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    WorkWithButton& button_;
    QWidget* content_ = nullptr;
    std::vector<QPushButton*> rows_;
    LinkButton* newLink_ = nullptr;
    LinkButton* editLink_ = nullptr;
    ProjectPicker* picker_ = nullptr;
    QLabel* projectText_ = nullptr;
    QToolButton* apps_ = nullptr;
    QToolButton* skill_ = nullptr;
};

// The works-with chooser beside a composer: "Tovin · Trip · 3 of 5 apps" with the specialist's
// mascot and a chevron; a click opens the popover. The project and the request text are the
// composer's, read and written through the binding; the specialist and the app switches live in
// the store. It opens the specialist sheet itself for "New Specialist…" and "Edit …", one fresh
// sheet per request.
//
// The connected apps and skills are read on a worker each time the button comes on screen, and
// posted back (nothing happens once the button is gone); until then it shows the lists the last
// chooser loaded, so a second chooser is filled at once.
//
// Threads: the main thread only.
class WorkWithButton final : public QToolButton {
  public:
    struct Binding {
        std::optional<Uuid> task;  // none: the next task
        std::function<std::optional<Uuid>()> project;
        std::function<void(const std::optional<Uuid>&)> setProject;  // may be empty when locked
        std::function<std::string()> text;
        std::function<void(const std::string&)> setText;
        bool projectLocked = false;
    };
    struct Lists {
        std::vector<ConnectorConfig> apps;
        std::vector<SkillGuide> skills;
    };
    // Reads both lists; called on a worker thread.
    using Loader = std::function<Lists()>;
    // The connector file's apps and the skills offered as commands.
    static Lists standardLists();

    static constexpr int widest = 320;

    WorkWithButton(PrototypeStore& store, Binding binding, QWidget* parent = nullptr,
                   Loader loader = standardLists);
    ~WorkWithButton() override;

    PrototypeStore& store() const { return store_; }
    const Binding& binding() const { return binding_; }
    const std::vector<ConnectorConfig>& apps() const { return apps_; }
    const std::vector<SkillGuide>& skills() const { return skills_; }
    std::string caption() const;
    QLabel* captionLabel() const { return caption_; }

    // Reads the store and the composer again (the composer calls it as its text changes).
    void refresh();
    bool isOpen() const { return popover_ != nullptr && popover_->isVisible(); }
    void setOpen(bool open);
    WorkWithPopover* popover() const { return popover_; }
    // Starts reading the lists (each time the button shows).
    void load();

    // Closes the popover and opens the specialist sheet for the request.
    void edit(const SpecialistSheetRequest& request);
    const std::optional<SpecialistSheetRequest>& sheetRequest() const { return sheet_; }
    SpecialistSheet* sheet() const { return sheetView_; }

    // Called by the popover as it closes.
    void popoverClosed();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void loaded(Lists lists);

    PrototypeStore& store_;
    Binding binding_;
    Loader loader_;
    std::vector<ConnectorConfig> apps_;
    std::vector<SkillGuide> skills_;
    QLabel* mascot_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* chevron_ = nullptr;
    QPointer<WorkWithPopover> popover_;
    bool openAtShow_ = false;
    std::optional<SpecialistSheetRequest> sheet_;
    QPointer<SpecialistSheet> sheetView_;
    std::vector<std::shared_ptr<void>> tokens_;
};

}  // namespace tovin
