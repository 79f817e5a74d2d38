#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinApp/Store/ProjectSheet.h"
#include "TovinApp/Store/TaskEntry.h"
#include "TovinCore/Projects/Project.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class PrototypeStore;

// The rules of the project page, the project picker and the New Project sheet, apart from their
// widgets. A project's folder is shown with a leading home folder written "~" (only the home
// folder itself or a path inside it, never a look-alike prefix elsewhere in the path).
//
// Threads: the main thread (they read and change the store).
namespace ProjectRules {

// The project's tasks the store still holds, newest first; tasks made at the same moment keep
// their order in `taskIDs`.
std::vector<TaskEntry> tasks(const PrototypeStore& store, const Project& project);
// The folder as the person reads it.
std::string shownPath(const Url& folder);
bool folderExists(const Url& folder);

// What the project page's composer holds.
struct Composer {
    std::string message;
    std::vector<Url> attachments;

    // Appends the files not attached yet, in order.
    void attach(const std::vector<Url>& files);
    // Starts a task in the project with the trimmed message and the attachments, then empties
    // both; a blank message starts nothing and keeps both. True when a task was started.
    bool send(PrototypeStore& store, const Uuid& project);
};

// "Choose Folder…" on the page: the project's folder becomes the chosen one. Nothing when the
// person cancels or the project has left the store. True when it changed.
bool chooseFolder(PrototypeStore& store, const Uuid& project);

// The New Project sheet's values.
struct NewProject {
    std::string name;
    std::optional<Url> chosen;  // none: a new folder in Documents

    // The name, without spaces and tabs at its ends, is not empty.
    bool canCreate() const;
    // The folder the project would get, as the person reads it.
    std::string folderPath(const Url& documents) const;
    // The folder menu's caption: the chosen folder's name, or "New folder in Documents".
    std::string folderCaption() const;
    // Makes the project, moves the request's task into it, and either hands it to the request's
    // callback or selects the moved task (else the project). None while it can't be created.
    std::optional<Project> create(PrototypeStore& store, const ProjectSheet& request) const;
};

// One item of the project picker's menu.
struct PickerItem {
    enum class Kind { project, divider, newProject, fromFolder, noProject };
    Kind kind = Kind::divider;
    std::string title;   // shown as is (a project's name) or already looked up
    std::string symbol;  // the symbol's name
    std::optional<Uuid> project;
    bool checked = false;

    friend bool operator==(const PickerItem&, const PickerItem&) = default;
};

// The picker over the composer's project value.
struct Picker {
    // The chosen project: the one whose id is the value; none when none is (or it is gone).
    static std::optional<Project> chosen(const PrototypeStore& store,
                                         const std::optional<Uuid>& value);
    static std::string label(const PrototypeStore& store, const std::optional<Uuid>& value);
    static std::string symbol(const PrototypeStore& store, const std::optional<Uuid>& value);
    static std::string tooltip(const PrototypeStore& store, const std::optional<Uuid>& value);
    static std::string accessibleName(const PrototypeStore& store,
                                      const std::optional<Uuid>& value);
    static std::vector<PickerItem> items(const PrototypeStore& store,
                                         const std::optional<Uuid>& value);
    // Runs an item on the value. "New Project…" asks the store for the sheet, whose callback
    // calls `chosenLater` with the new project's id; the caller keeps the value current with it.
    static void run(PrototypeStore& store, const PickerItem& item, std::optional<Uuid>& value,
                    std::function<void(const Uuid&)> chosenLater);
};

}  // namespace ProjectRules

}  // namespace tovin
