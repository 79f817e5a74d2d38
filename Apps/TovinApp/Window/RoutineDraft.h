#pragma once

#include <optional>
#include <string>

#include "TovinCore/Routines/Routine.h"

namespace tovin {

// The routine page's edited copy and its rules, apart from the widgets. `routine` is the store's
// copy; `draft` is what the form shows and changes.
//
// A plain value; the main thread uses it.
class RoutineDraft {
  public:
    explicit RoutineDraft(Routine routine) : routine_(routine), draft_(std::move(routine)) {}

    const Routine& routine() const { return routine_; }
    const Routine& draft() const { return draft_; }

    void setRequest(std::string request) { draft_.request = std::move(request); }
    void setSchedule(Schedule schedule) { draft_.schedule = schedule; }
    // A next run the person sets is what later runs are counted from (the routine's anchor).
    void setNextRun(Date nextRun);

    // The store's copy changed (a save came back, the routine clock moved the next run on, or
    // another routine is shown here). For the same routine the fields the person changed stay as
    // typed and the others follow the store, so the clock never throws away a request being
    // written; another routine replaces the whole draft.
    void follow(const Routine& stored);

    // Something changed, and the request is not blank.
    bool canSave() const;
    // What "Run Now" starts: the form's request as it is, saved or not; none while it is blank.
    std::optional<std::string> runNowRequest() const;

  private:
    Routine routine_;
    Routine draft_;
};

}  // namespace tovin
