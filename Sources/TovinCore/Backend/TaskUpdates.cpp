#include "TovinCore/Backend/TaskUpdates.h"

namespace tovin {

TaskUpdates::TaskUpdates() : broadcast_([](const TovinTask& task) { return task.id(); }) {}

}  // namespace tovin
