#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Projects/ProjectList.h"
#include "TovinCore/Specialists/Specialist.h"

namespace tovin {

class PrototypeStore;

// What the specialist sheet edits: a private copy of a specialist (a fresh one for a new
// specialist) that reaches the store only when saved. `editing` is the specialist the sheet was
// opened for, kept as it was for the title and the delete button; changes made elsewhere while the
// sheet is open do not reach the draft.
//
// Threads: the main thread (save and delete change the store).
class SpecialistDraft {
  public:
    // A new specialist: fresh id, empty texts, blue, no project, every permission, every skill,
    // made now. Editing: a copy of `editing`.
    explicit SpecialistDraft(std::optional<Specialist> editing);

    const std::optional<Specialist>& editing() const { return editing_; }
    Specialist& draft() { return draft_; }
    const Specialist& draft() const { return draft_; }

    bool isNew() const { return !editing_; }
    bool isTovin() const { return draft_.isTovin(); }
    // The name, without spaces and tabs at its ends, is not empty (a line break counts as text).
    bool canSave() const;

    // "New Specialist", or "Edit " and the name the sheet opened with.
    std::string title() const;
    // "Add Specialist" or "Save".
    std::string saveTitle() const;
    // The permissions' footer: the default specialist's, or every other one's.
    std::string footer() const;

    // A role's preset, keeping what the person changed by hand.
    void applyPreset(const Specialist::Preset& preset);
    void setTint(Specialist::Tint tint) { draft_.tint = tint; }
    // The "Skills" menu: an empty list is every skill; on appends the name, off removes every
    // copy of it.
    void everySkill() { draft_.skills.clear(); }
    bool usesSkill(const std::string& name) const;
    void setSkill(const std::string& name, bool on);
    // "Every skill" or "3 skills".
    std::string skillsLabel() const;
    // The name of the starting project, or "No project" when it has none or it is gone.
    std::string startsInLabel(const ProjectList& projects) const;

    // Adds (and makes it the next task's specialist) or updates the specialist; false, with nothing
    // written, while the draft can't be saved.
    bool save(PrototypeStore& store) const;
    // Removes the specialist being edited; nothing for a new one or the default one.
    void remove(PrototypeStore& store) const;

  private:
    std::optional<Specialist> editing_;
    Specialist draft_;
};

}  // namespace tovin
