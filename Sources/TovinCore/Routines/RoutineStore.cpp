#include "TovinCore/Routines/RoutineStore.h"

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

RoutineStore::RoutineStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

std::vector<Routine> RoutineStore::load() const {
    if (!database_) {
        return {};
    }
    auto routines = database_->documentKeepingUnreadable<std::vector<Routine>>(documentName);
    return routines ? std::move(*routines) : std::vector<Routine>{};
}

void RoutineStore::save(const std::vector<Routine>& routines) const {
    if (!database_) {
        return;
    }
    // A save need not follow a load in this run; whatever is stored and unreadable now is kept
    // before it is replaced, and without a backup it is not replaced at all.
    database_->setDocumentKeepingUnreadable(documentName, routines);
}

}  // namespace tovin
