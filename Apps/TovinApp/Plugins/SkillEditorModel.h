#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "TovinApp/Plugins/SkillDraft.h"

namespace tovin {

// The rules of the skill editor: whether its draft can be saved and the save itself, into the
// app's own skills folder. A new skill, or one whose name changed, that would land on a folder
// already there is refused with the slug named; any other failure says the skill couldn't be
// saved. A failed save keeps the draft as typed.
//
// Threads: the main thread (the save writes synchronously, in line with the click).
class SkillEditorModel {
  public:
    static constexpr const char* saveProblem = "Couldn’t save the skill.";

    SkillEditorModel(SkillDraft draft, std::filesystem::path ownSkills);

    const SkillDraft& draft() const { return draft_; }
    SkillDraft& draft() { return draft_; }
    // "New skill" for a draft without an original, else "Edit skill".
    const char* title() const;

    // A name with a slug, a description with more than spaces and tabs, and steps with more than
    // white space.
    bool canSave() const;
    // Writes the skill; true on success. Otherwise `problem` says why.
    bool save();
    // The last save's failure, a loc key; none before the first failed save.
    const std::optional<std::string>& problem() const { return problem_; }
    // The skill as the last successful save wrote it.
    const std::optional<SkillGuide>& saved() const { return saved_; }

    // The description as saved: trimmed, and each run of white space that holds a line break made
    // one space, since the file keeps the description on one line.
    static std::string oneLine(std::string_view description);

  private:
    SkillDraft draft_;
    std::filesystem::path ownSkills_;
    std::optional<std::string> problem_;
    std::optional<SkillGuide> saved_;
};

}  // namespace tovin
