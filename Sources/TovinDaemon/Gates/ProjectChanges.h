#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Uuid.h"

// The project folders that the person let a task change, so that the same task is not asked
// again for the same folder. One process-wide set of (task, folder) keys: empty at start, only
// ever added to, never saved, kept until the app quits. Only the approval guard adds to it, after
// the person approved a change. Any thread may call these; each takes the set's lock for the one
// set operation only.
namespace tovin::ProjectChanges {

// The task's identifier in its standard text form, or "-" for no task, then "|" and the folder
// name as given (names compare exactly, case included).
std::string key(std::optional<Uuid> task, std::string_view folder);

void allow(std::optional<Uuid> task, std::string_view folder);
bool allows(std::optional<Uuid> task, std::string_view folder);

}  // namespace tovin::ProjectChanges
