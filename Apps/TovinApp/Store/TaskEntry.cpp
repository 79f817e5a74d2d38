#include "TovinApp/Store/TaskEntry.h"

#include "TovinUI/StateStyle.h"

namespace tovin {

TaskEntry::TaskEntry(const TovinTask& task)
    : title(task.title),
      request(task.request == task.title ? title : SharedText(task.request)),
      state(task.state),
      status(statusLinePart(task.status)),
      created(task.created),
      latest(task.steps.empty() ? task.created : task.steps.back().date),
      id_(task.id()) {}

}  // namespace tovin
