#include "TovinCore/Projects/ProjectList.h"

#include <algorithm>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

std::optional<Project> ProjectList::project(const Uuid& taskID) const {
    for (const auto& project : projects) {
        if (std::find(project.taskIDs.begin(), project.taskIDs.end(), taskID) !=
            project.taskIDs.end()) {
            return project;
        }
    }
    return std::nullopt;
}

void ProjectList::move(const Uuid& taskID, const Uuid& projectID) {
    remove(taskID);
    for (auto& project : projects) {
        if (project.id == projectID) {
            project.taskIDs.push_back(taskID);
            return;
        }
    }
}

void ProjectList::remove(const Uuid& taskID) {
    for (auto& project : projects) {
        std::erase(project.taskIDs, taskID);
    }
}

void ProjectList::deleteProject(const Uuid& projectID) {
    std::erase_if(projects, [&](const Project& project) { return project.id == projectID; });
}

void ProjectList::rename(const Uuid& projectID, std::string_view name) {
    std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        return;
    }
    for (auto& project : projects) {
        if (project.id == projectID) {
            project.name = std::move(trimmed);
            return;
        }
    }
}

void ProjectList::keepOnly(const std::set<Uuid>& taskIDs) {
    for (auto& project : projects) {
        std::erase_if(project.taskIDs, [&](const Uuid& id) { return !taskIDs.contains(id); });
    }
}

ProjectList ProjectList::load(const std::shared_ptr<Database>& database) {
    if (!database) {
        return {};
    }
    auto list = database->documentKeepingUnreadable<ProjectList>(documentName);
    return list ? std::move(*list) : ProjectList{};
}

void ProjectList::save(const std::shared_ptr<Database>& database) const {
    if (!database) {
        return;
    }
    try {
        database->setDocumentKeepingUnreadable(documentName, *this);
    } catch (const Error&) {
        // The app saves after every edit and has no one to tell; the stored list stays whole.
    }
}

void Codec<ProjectList>::encode(Json& out, const ProjectList& value, const CodecOptions& options) {
    ObjectWriter(out, options).required("projects", value.projects);
}

ProjectList Codec<ProjectList>::decode(const Json& in, const CodecOptions& options) {
    return ProjectList{ObjectReader(in, options).required<std::vector<Project>>("projects")};
}

}  // namespace tovin
