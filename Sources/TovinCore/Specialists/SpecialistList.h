#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "TovinCore/Specialists/Specialist.h"

namespace tovin {

class Database;

// Every specialist in list order, the default one included, with the record of which specialist
// works on which task. A plain value: the app reads it with load(), edits its copy on its main
// thread and saves it whole after each change; the back end reads it again for each planner.
//
// Every way of making a list holds the default specialist (inserted first when missing); no edit
// here removes it. Only assigning `specialists` directly can, which specialist() survives.
//
// Stored as the database document "specialists": {"specialists": [...], "assignments": {task id:
// specialist id}}, both keys optional on reading. A stored list that no longer reads (one bad
// specialist fails it all) loads as the list of the default specialist alone, but its bytes are
// first kept in the backup document "specialists.unreadable", so the next save cannot lose the
// person's specialists and their permission limits.
struct SpecialistList {
    static constexpr std::string_view documentName = "specialists";

    std::vector<Specialist> specialists;
    std::map<Uuid, Uuid> assignments;  // task id → specialist id; the default one has no entries

    SpecialistList() : SpecialistList({}, {}) {}
    SpecialistList(std::vector<Specialist> specialists, std::map<Uuid, Uuid> assignments);

    // Every specialist but the default one, in list order.
    std::vector<Specialist> others() const;
    // The specialist with that id, else the default one; never fails.
    Specialist specialist(const std::optional<Uuid>& id) const;
    // The specialist working on the task, else the default one.
    Specialist specialistOf(const Uuid& taskID) const;

    // Records that the specialist works on the task; the default one removes the task's entry.
    void assign(const Uuid& taskID, const Uuid& specialistID);
    // Appends a new specialist as it is, or updates the listed one with its id.
    void add(const Specialist& specialist);
    // Replaces the listed specialist with the same id, in its place: a blank name keeps the old
    // name, other names are trimmed, and the default specialist keeps every permission.
    void update(const Specialist& specialist);
    // Removes the specialist and its assignments; the default one is never removed.
    void deleteSpecialist(const Uuid& specialistID);
    // Every specialist of that project gets no project.
    void forgetProject(const Uuid& projectID);
    // Drops the assignments of every task not in `taskIDs`.
    void keepOnly(const std::set<Uuid>& taskIDs);

    // The stored list, or the list of the default specialist alone without a database, without
    // a document or when it does not read. Never throws.
    static SpecialistList load(const std::shared_ptr<Database>& database);
    // Replaces the stored list; without a database it does nothing. A failure is dropped and the
    // stored list stays as it was.
    void save(const std::shared_ptr<Database>& database) const;

    friend bool operator==(const SpecialistList&, const SpecialistList&) = default;

  private:
    void ensureTovin();
};

template <>
struct Codec<SpecialistList> {
    static void encode(Json& out, const SpecialistList& value, const CodecOptions& options);
    static SpecialistList decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
