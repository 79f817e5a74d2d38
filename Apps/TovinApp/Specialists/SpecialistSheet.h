#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>

#include "TovinApp/Projects/NewProjectSheet.h"
#include "TovinApp/Specialists/SpecialistDraft.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinUI/Form/Sheet.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tovin {

class PrototypeStore;

// The sheet that makes a specialist or edits one: name, role with its presets, colour, starting
// project, skills, instructions and what it may use. It edits a private draft and writes the store
// only on "Add Specialist" / "Save" (or Return) and "Delete Specialist…"; Escape and "Cancel"
// write nothing. The default specialist is shown without role, skills and delete, with its
// permissions fixed.
//
// Threads: the main thread only. The skills are read on a worker when the sheet is made and
// handed back through a queued call, which does nothing once the sheet is gone.
class SpecialistSheet final : public Sheet {
  public:
    // Reads the skills offered in the Skills menu; called on a worker thread.
    using SkillLoader = std::function<std::vector<SkillGuide>()>;
    // The shared skills folder, then the app's own (with the built-in skills).
    static std::vector<SkillGuide> standardSkills();

    SpecialistSheet(PrototypeStore& store, std::optional<Specialist> editing, QWidget* parent,
                    SkillLoader skills = standardSkills);

    const SpecialistDraft& draft() const { return draft_; }
    const std::vector<SkillGuide>& allSkills() const { return allSkills_; }
    QLabel* titleLabel() const { return title_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* roleField() const { return role_; }  // null for the default specialist
    QToolButton* presetMenu() const { return presets_; }
    QToolButton* startsInMenu() const { return startsIn_; }
    QToolButton* skillsMenu() const { return skills_; }  // null for the default specialist
    QPlainTextEdit* instructionsField() const { return instructions_; }
    const std::vector<QCheckBox*>& permissionBoxes() const { return permissions_; }
    const std::vector<QPushButton*>& swatches() const { return swatches_; }
    QPushButton* deleteButton() const { return delete_; }  // null unless it can be deleted
    QLabel* footerLabel() const { return footer_; }
    NewProjectSheet* projectSheet() const { return projectSheet_; }

    void applyPreset(const Specialist::Preset& preset);
    void setTint(Specialist::Tint tint);
    void save();
    void remove();
    // "New Project…" in the "Starts in" menu: the nested New Project sheet.
    void newProject();

  private:
    void refresh();
    void fillStartsIn();
    void fillSkills();

    PrototypeStore& store_;
    SpecialistDraft draft_;
    std::vector<SkillGuide> allSkills_;
    QHBoxLayout* header_ = nullptr;
    QWidget* mascot_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* role_ = nullptr;
    QToolButton* presets_ = nullptr;
    QToolButton* startsIn_ = nullptr;
    QToolButton* skills_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    std::vector<QCheckBox*> permissions_;
    std::vector<QPushButton*> swatches_;
    QPushButton* delete_ = nullptr;
    QLabel* footer_ = nullptr;
    QPointer<NewProjectSheet> projectSheet_;
};

}  // namespace tovin
