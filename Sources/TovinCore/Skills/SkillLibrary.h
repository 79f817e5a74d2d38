#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Skills/SkillGuide.h"
#include "TovinPlatform/Core/Error.h"

// The skills on disk, merged with the built-in ones: listed for the app's pages, filtered for the
// assistant, and saved, copied, installed and removed. A skill is a folder holding "SKILL.md" and
// whatever other files came with it. Two library folders are read: the app's own (written by the
// app) and a shared one that other agent programs may use too (read, and trashed from, only).
//
// Nothing is cached: every call reads the disk again, on the caller's thread. Two writers at once
// are not coordinated. File-system failures throw FileError.
namespace tovin::SkillLibrary {

// The name of the sandboxed command tool: a skill that needs it is offered only when commands
// are allowed.
inline constexpr std::string_view commandTool = "run_command";

// Why a skill could not be saved or installed. Pages word it for the person themselves; the
// message is the sentence for `alreadyThere`.
class ImportError : public Error {
  public:
    enum class Kind { alreadyThere, noSkill, holdsLibrary };

    static ImportError alreadyThere(std::string name);
    static ImportError noSkill();
    // The chosen folder holds the library itself: its copy would land inside what it copies.
    static ImportError holdsLibrary();

    Kind kind() const { return kind_; }
    // The name whose folder is already there (alreadyThere only).
    const std::string& name() const { return name_; }

    friend bool operator==(const ImportError& a, const ImportError& b) {
        return a.kind_ == b.kind_ && a.name_ == b.name_;
    }

  private:
    ImportError(Kind kind, std::string name, const std::string& message)
        : Error(message), kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

// The app's own skills folder: <application support>/Skills.
std::filesystem::path folder();
// The shared skills folder: ~/.agents/skills.
std::filesystem::path sharedFolder();

// The skill in a folder's "SKILL.md" with its source set to the folder; nothing when the file is
// missing, unreadable, not UTF-8 or not a skill.
std::optional<SkillGuide> read(const std::filesystem::path& skillFolder);

// The built-in skills merged with the skills of `folders`, read in order: a skill replaces one
// of the same name read before it (a built-in one, one of an earlier folder, or one of an earlier
// sub-folder in name order). Built-in skills first, then the others, each group by name. Missing
// or unreadable folders count as empty.
std::vector<SkillGuide> load(const std::vector<std::filesystem::path>& folders);
std::vector<SkillGuide> load(const std::filesystem::path& libraryFolder);

// The folders `installed` looks in, in order; no PATH is consulted.
std::span<const std::filesystem::path> programFolders();
// Whether an executable regular file of that name is in one of `folders` (programFolders()).
bool installed(std::string_view program);
bool installed(std::string_view program, std::span<const std::filesystem::path> folders);

using ProgramCheck = std::function<bool(std::string_view program)>;

// The skills the assistant may use, in load order, from the shared folder and then the app's:
// available and not person-only, or, with commands allowed, needing only programs that are all
// installed. Without commands, no skill that needs the command tool.
std::vector<SkillGuide> forAssistant(bool commands,
                                     const ProgramCheck& isInstalled = ProgramCheck());

// Writes the skill as <libraryFolder>/<slug of its name>/SKILL.md and returns it as written (name
// made a slug, source set, not built in). A rename within the same folder moves the old folder
// first. Throws ImportError::noSkill for an empty slug or description, alreadyThere when a new
// skill's folder, or a renamed one's new folder, exists.
SkillGuide save(const SkillGuide& skill, const std::optional<SkillGuide>& replacing,
                const std::filesystem::path& libraryFolder);

// Saves a copy named "<name>-copy", or "-copy-2", "-copy-3"… when that folder is taken.
SkillGuide duplicate(const SkillGuide& skill, const std::filesystem::path& libraryFolder);

// Moves the skill's folder to the Trash; a built-in skill (no source) is left alone.
void remove(const SkillGuide& skill);

// Copies a skill into the library folder, under its name as its file writes it: a chosen
// "SKILL.md" file (any letter case) alone, as "SKILL.md", or a chosen folder whole, symbolic
// links copied as links. Returns the skill as read from the chosen place. Throws
// ImportError::noSkill when there is no valid skill or its name cannot be a folder name in the
// library, alreadyThere when that folder exists, holdsLibrary when the chosen folder is the library
// folder or holds it.
SkillGuide install(const std::filesystem::path& chosen, const std::filesystem::path& libraryFolder);

}  // namespace tovin::SkillLibrary
