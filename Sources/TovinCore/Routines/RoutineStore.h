#pragma once

#include <memory>
#include <vector>

#include "TovinCore/Routines/Routine.h"

namespace tovin {

class Database;

// Keeps the person's routine list as one JSON array, the document "routines" of the database.
//
// A list that no longer reads (one bad element fails the whole array) comes back empty, and the
// next save would replace it; so, before any save can overwrite it, its stored bytes are copied
// to the backup document "routines.unreadable" (Database::documentKeepingUnreadable), and the
// failure goes to the database's unreadable-document report, which traces it.
//
// Threads: may be used from any thread. The store keeps no state beyond its database, whose lock
// makes each read and write atomic; saves land in the order they reach the database.
class RoutineStore {
  public:
    static constexpr const char* documentName = "routines";

    // Without a database the store keeps nothing: load gives an empty list, save does nothing.
    explicit RoutineStore(std::shared_ptr<Database> database);

    // The stored list, in its order; empty when there is none or it does not read. Never throws.
    std::vector<Routine> load() const;

    // Replaces the stored list. Throws EncodingError or Database::Failure; the stored list then
    // stays as it was.
    void save(const std::vector<Routine>& routines) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace tovin
