#pragma once

#include <string>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// What the store keeps of every task it lists: what the sidebar and its search, the counts and
// the lists of a project or a specialist read. The whole record is held beside it only while the
// task runs or is shown; the rest is read back whole when something needs it
// (`PrototypeStore::storedTask`), so a long day of finished tasks costs an entry each.
struct TaskEntry {
    // Implicit: wherever a task's entry is read, the task itself may be given.
    TaskEntry(const TovinTask& task);  // NOLINT(google-explicit-constructor)

    const Uuid& id() const { return id_; }

    SharedText title;
    // The title's own text when the two are the same.
    SharedText request;
    TaskState state = TaskState::running;
    // The status's beginning, as much as a row shows (statusLinePart): it may be a whole reply.
    SharedText status;
    Date created;
    // When the task last did something: its last step's date, else when it was made.
    Date latest;

    friend bool operator==(const TaskEntry&, const TaskEntry&) = default;

  private:
    Uuid id_;
};

}  // namespace tovin
