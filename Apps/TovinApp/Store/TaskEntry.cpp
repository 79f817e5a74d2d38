#include "TovinApp/Store/TaskEntry.h"

#include <ostream>

#include "TovinUI/StateStyle.h"

namespace tovin {

const std::string& EntryText::none() {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const EntryText& text) {
    return out << *text;
}

TaskEntry::TaskEntry(const TovinTask& task)
    : title(task.title),
      request(task.request == task.title ? title : EntryText(task.request)),
      state(task.state),
      status(statusLinePart(task.status)),
      created(task.created),
      latest(task.steps.empty() ? task.created : task.steps.back().date),
      id_(task.id()) {}

}  // namespace tovin
