#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "TovinCore/Projects/Project.h"

namespace tovin {

class Database;

// The person's projects in list order, with the edits the app makes. A plain value: the app
// reads it with load(), edits its copy on its main thread and writes it back whole with save()
// after each change. Nothing here keeps a task in one project except move().
//
// Stored as the database document "projects": {"projects": [<Project>, …]}. A stored list that no
// longer reads (one bad project fails it all) loads as the empty list, but its bytes are first
// kept in the backup document "projects.unreadable", so the next save cannot lose them.
struct ProjectList {
    static constexpr std::string_view documentName = "projects";

    std::vector<Project> projects;

    // The first project in list order that holds the task.
    std::optional<Project> project(const Uuid& taskID) const;
    // Takes the task out of every project, then appends it to the first project with that id
    // (moving it last when it was already there); an unknown id leaves it in no project.
    void move(const Uuid& taskID, const Uuid& projectID);
    // Takes the task out of every project.
    void remove(const Uuid& taskID);
    // Removes the project; its tasks and folder are not touched.
    void deleteProject(const Uuid& projectID);
    // Renames the first project with that id to the trimmed name; a blank name changes nothing.
    void rename(const Uuid& projectID, std::string_view name);
    // Drops from every project each task not in `taskIDs`; projects are never removed.
    void keepOnly(const std::set<Uuid>& taskIDs);

    // The stored list; empty without a database, without a document or when it does not read.
    // Never throws.
    static ProjectList load(const std::shared_ptr<Database>& database);
    // Replaces the stored list; without a database it does nothing. A failure is dropped and the
    // stored list stays as it was.
    void save(const std::shared_ptr<Database>& database) const;

    friend bool operator==(const ProjectList&, const ProjectList&) = default;
};

template <>
struct Codec<ProjectList> {
    static void encode(Json& out, const ProjectList& value, const CodecOptions& options);
    static ProjectList decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
