#pragma once

#include <optional>
#include <vector>

#include "TovinCore/Task/PrivacyReceipt.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinCore/Task/TaskResult.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"

// How the runner folds one task event into a task record. Pure rules, no state of their own: the
// runner keeps the record and the results found during runs, and calls these under its lock.
namespace tovin::TaskFolding {

// Folds `event` into `task`. A task that has ended (done, failed, stopped) is left as it is.
// `found` is the list of results the runs reported and the record has not taken yet: a `found`
// event replaces it, `finished` hands it to the record after the event's own results, and
// `failed` keeps it for a later run. `now` dates log lines and ends the run; `online` says whether
// the assistant runs online, for the receipt of a run that ends.
void apply(TovinTask& task, std::optional<std::vector<TaskResult>>& found, const TaskEvent& event,
           Date now, bool online);

// The task's privacy receipt with its web searches counted afresh from its steps: a step with
// the icon "magnifyingglass" whose text begins "Searched the web" counts the number that is its
// fourth word ("Searched the web 3 times"), or 1. The host of every page read by the planner (a
// "Read a web page" step whose detail is the address) joins the sites.
PrivacyReceipt receipt(const TovinTask& task, bool online);

}  // namespace tovin::TaskFolding
