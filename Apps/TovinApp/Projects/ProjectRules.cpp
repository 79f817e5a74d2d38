#include "TovinApp/Projects/ProjectRules.h"

#include <algorithm>
#include <filesystem>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ProjectRules {

std::vector<TaskEntry> tasks(const PrototypeStore& store, const Project& project) {
    std::vector<TaskEntry> found;
    for (const Uuid& id : project.taskIDs) {
        if (const TaskEntry* task = store.entry(id)) {
            found.push_back(*task);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TaskEntry& a, const TaskEntry& b) { return a.created > b.created; });
    return found;
}

std::string shownPath(const Url& folder) {
    return abbreviatingHome(folder.filePath());
}

bool folderExists(const Url& folder) {
    std::error_code ignored;
    return std::filesystem::exists(folder.filePath(), ignored);
}

void Composer::attach(const std::vector<Url>& files) {
    for (const Url& file : files) {
        if (std::find(attachments.begin(), attachments.end(), file) == attachments.end()) {
            attachments.push_back(file);
        }
    }
}

bool Composer::send(PrototypeStore& store, const Uuid& project) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(message);
    if (trimmed.empty()) {
        return false;
    }
    store.start(trimmed, attachments, std::nullopt, project, std::nullopt);
    message.clear();
    attachments.clear();
    return true;
}

bool chooseFolder(PrototypeStore& store, const Uuid& project) {
    const std::optional<Url> picked = store.chooseFolder();
    if (!picked) {
        return false;
    }
    ProjectList projects = store.projects();
    for (Project& each : projects.projects) {
        if (each.id == project) {
            each.folder = *picked;
            store.setProjects(std::move(projects));
            return true;
        }
    }
    return false;
}

bool NewProject::canCreate() const {
    return !text::trimWhitespace(name).empty();
}

std::string NewProject::folderPath(const Url& documents) const {
    const Url folder =
        chosen ? *chosen : Project::defaultFolder(canCreate() ? name : "New Project", documents);
    return abbreviatingHome(folder.filePath());
}

std::string NewProject::folderCaption() const {
    // Shown as written: the folder menu's caption is not looked up.
    return chosen ? chosen->lastPathComponent() : "New folder in Documents";
}

std::optional<Project> NewProject::create(PrototypeStore& store,
                                          const ProjectSheet& request) const {
    if (!canCreate()) {
        return std::nullopt;
    }
    const Project made = store.createProject(name, chosen);
    if (request.moving) {
        ProjectList projects = store.projects();
        projects.move(*request.moving, made.id);
        store.setProjects(std::move(projects));
    }
    if (request.created) {
        request.created(made);
    } else if (request.moving) {
        store.setSelection(SidebarItem::task(*request.moving));
    } else {
        store.setSelection(SidebarItem::project(made.id));
    }
    return made;
}

std::optional<Project> Picker::chosen(const PrototypeStore& store,
                                      const std::optional<Uuid>& value) {
    if (!value) {
        return std::nullopt;
    }
    for (const Project& project : store.projects().projects) {
        if (project.id == *value) {
            return project;
        }
    }
    return std::nullopt;
}

std::string Picker::label(const PrototypeStore& store, const std::optional<Uuid>& value) {
    const auto project = chosen(store, value);
    return project ? project->name : loc("Work in a project");
}

std::string Picker::symbol(const PrototypeStore& store, const std::optional<Uuid>& value) {
    return chosen(store, value) ? "folder.fill" : "folder";
}

std::string Picker::tooltip(const PrototypeStore& store, const std::optional<Uuid>& value) {
    const auto project = chosen(store, value);
    return project ? formatText(loc("Tovin works in %@"), {project->folder.filePath()})
                   : loc("Choose a project: its tasks share one folder");
}

std::string Picker::accessibleName(const PrototypeStore& store, const std::optional<Uuid>& value) {
    const auto project = chosen(store, value);
    return project ? formatText(loc("Project %@"), {project->name}) : loc("Work in a project");
}

std::vector<PickerItem> Picker::items(const PrototypeStore& store,
                                      const std::optional<Uuid>& value) {
    using Kind = PickerItem::Kind;
    std::vector<PickerItem> items;
    const auto& projects = store.projects().projects;
    for (const Project& project : projects) {
        items.push_back({Kind::project, project.name, "folder", project.id, value == project.id});
    }
    if (!projects.empty()) {
        items.push_back({});
    }
    items.push_back({Kind::newProject, loc("New Project…"), "folder.badge.plus", {}, false});
    items.push_back({Kind::fromFolder, loc("Project from Folder…"), "folder", {}, false});
    if (chosen(store, value)) {
        items.push_back({});
        items.push_back({Kind::noProject, loc("No Project"), "xmark", {}, false});
    }
    return items;
}

void Picker::run(PrototypeStore& store, const PickerItem& item, std::optional<Uuid>& value,
                 std::function<void(const Uuid&)> chosenLater) {
    using Kind = PickerItem::Kind;
    switch (item.kind) {
        case Kind::project:
            // The project already chosen stays chosen: "No Project" is the way to clear it.
            value = item.project;
            break;
        case Kind::newProject: {
            ProjectSheet sheet;
            sheet.created = [chosenLater = std::move(chosenLater)](const Project& project) {
                if (chosenLater) {
                    chosenLater(project.id);
                }
            };
            store.setProjectSheet(std::move(sheet));
            break;
        }
        case Kind::fromFolder:
            if (const auto project = store.projectFromFolder()) {
                value = project->id;
            }
            break;
        case Kind::noProject:
            value.reset();
            break;
        case Kind::divider:
            break;
    }
}

}  // namespace tovin::ProjectRules
