#pragma once

// What the task runner's source files (TaskRunner.cpp and the TaskRunner*.cpp beside it) share;
// included only by them. The names stay unique: the library is compiled in unity batches.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TovinCore/Task/TaskStep.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// Runs a delayed journal write unless the runner's owner has let go of it. The write never holds
// the runner: a destructor that runs meanwhile waits for the write before it ends the executor,
// so the runner stays whole until then, and it never ends on the executor's own thread.
template <class Write>
void runnerJournalWrite(const std::weak_ptr<TaskRunner>& weak, const Write& write) {
    if (!weak.expired()) {
        write();
    }
}

inline TaskStep runnerStep(std::string text, TaskStep::Sender sender,
                           std::optional<std::string> question = std::nullopt) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = Date::now();
    step.sender = sender;
    step.question = std::move(question);
    return step;
}

inline std::string runnerJoined(const std::vector<std::string>& pieces,
                                std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += pieces[i];
    }
    return joined;
}

}  // namespace tovin
