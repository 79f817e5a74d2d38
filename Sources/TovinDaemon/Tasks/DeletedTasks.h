#pragma once

#include <memory>
#include <string_view>

#include "TovinDaemon/Tasks/TaskFiles.h"

namespace tovin {

class Database;

// The tasks the person deleted whose files may still be on disk: each is noted before its row and
// files go and let go of once nothing of it is left, so that a removal the app did not live to
// finish (or that failed) is done at a later launch, and only for a task the person really
// deleted. Kept in the database as the document "deletedTasks", a list of ids; without a database
// nothing is kept. Any thread; each call is one short database statement or transaction and never
// throws.
namespace DeletedTasks {

inline constexpr std::string_view documentName = "deletedTasks";

TaskFiles::TaskIDs load(const std::shared_ptr<Database>& database);
void note(const std::shared_ptr<Database>& database, const Uuid& id);
void forget(const std::shared_ptr<Database>& database, const TaskFiles::TaskIDs& ids);

}  // namespace DeletedTasks
}  // namespace tovin
