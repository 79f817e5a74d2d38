#include "TovinDaemon/Tasks/DeletedTasks.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin::DeletedTasks {
namespace {

// Reads, changes and writes the list in one transaction, so two deletions never lose one.
void changeDeleted(const std::shared_ptr<Database>& database,
                   const std::function<void(std::vector<Uuid>&)>& change) {
    if (!database) {
        return;
    }
    try {
        database->transaction([&] {
            std::vector<Uuid> ids =
                database->documentKeepingUnreadable<std::vector<Uuid>>(documentName)
                    .value_or(std::vector<Uuid>{});
            change(ids);
            database->setDocumentKeepingUnreadable(documentName, ids);
        });
    } catch (const std::exception& error) {
        // The files of such a task then stay; nothing of the person's is lost.
        ProblemLog::write(std::string("The list of deleted tasks could not be written: ") +
                          error.what());
    }
}

}  // namespace

TaskFiles::TaskIDs load(const std::shared_ptr<Database>& database) {
    if (!database) {
        return {};
    }
    const std::vector<Uuid> ids =
        database->documentKeepingUnreadable<std::vector<Uuid>>(documentName)
            .value_or(std::vector<Uuid>{});
    return TaskFiles::TaskIDs(ids.begin(), ids.end());
}

void note(const std::shared_ptr<Database>& database, const Uuid& id) {
    changeDeleted(database, [&](std::vector<Uuid>& ids) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    });
}

void forget(const std::shared_ptr<Database>& database, const TaskFiles::TaskIDs& ids) {
    if (ids.empty()) {
        return;
    }
    changeDeleted(database, [&](std::vector<Uuid>& kept) {
        std::erase_if(kept, [&](const Uuid& id) { return ids.contains(id); });
    });
}

}  // namespace tovin::DeletedTasks
