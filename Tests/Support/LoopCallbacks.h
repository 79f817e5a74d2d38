#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinDaemon/Loop/AgentLoop.h"

namespace tovin {

// Events in test failures: the case and its text.
inline void PrintTo(const TaskEvent& event, std::ostream* out) {
    *out << event.caseName();
    if (const auto* finished = event.as<TaskEvent::Finished>()) {
        *out << "(\"" << finished->summary << "\", " << finished->results.size() << " results)";
    } else if (const auto* failed = event.as<TaskEvent::Failed>()) {
        *out << "(\"" << failed->reason << "\")";
    } else if (const auto* status = event.as<TaskEvent::Status>()) {
        *out << "(\"" << status->text << "\")";
    }
}

}  // namespace tovin

namespace tovin::test {

// The agent loop's callbacks for tests: records every event, help request, recipe step, failed
// step mark and approval asked, in order, and answers from scripts. `help` answers true unless
// scripted otherwise, `checkpoint` false (the person never took over), `ask` approves, and
// `approved` gives the kinds set with `approve`. A `whenHelped` hook runs inside each help call,
// before its answer is taken (to stop the task there, for instance).
//
// Safe to use from the task's thread while the test reads.
class LoopCallbacks {
  public:
    LoopCallbacks& answerHelp(bool answer);        // the next help call's answer
    LoopCallbacks& answerCheckpoint(bool waited);  // the next checkpoint call's answer
    LoopCallbacks& answerAsk(ApprovalAnswer answer);
    LoopCallbacks& approve(std::set<Approval::Kind> kinds);
    LoopCallbacks& whenHelped(std::function<void(const HelpRequest&)> hook);

    std::vector<TaskEvent> events() const;
    // The case names of the events, in order ("status", "step", …).
    std::vector<std::string> eventNames() const;
    std::vector<HelpRequest> helpRequests() const;
    std::vector<RecipeStep> recorded() const;
    std::vector<Approval> asked() const;
    int failedSteps() const;
    int checkpoints() const;
    int approvedCalls() const;

    AgentLoop::Ask ask();
    AgentLoop::Help help();
    AgentLoop::Emit emit();
    AgentLoop::Checkpoint checkpoint();
    AgentLoop::Record record();
    AgentLoop::FailedStep failedStep();
    AgentLoop::Approved approved();

    // Runs `loop` with these callbacks. Inline, so that only the test programs that run a loop
    // link the back end.
    TaskEvent run(const AgentLoop& loop, const std::string& request, TrajectorySink* log = nullptr,
                  std::stop_token stop = {}) {
        return loop.run(request, log, ask(), help(), emit(), checkpoint(), record(), failedStep(),
                        approved(), std::move(stop));
    }

  private:
    mutable std::mutex mutex_;
    std::deque<bool> helpAnswers_;
    std::deque<bool> checkpointAnswers_;
    std::deque<ApprovalAnswer> askAnswers_;
    std::set<Approval::Kind> approvedKinds_;
    std::function<void(const HelpRequest&)> helpHook_;
    std::vector<TaskEvent> events_;
    std::vector<HelpRequest> helpRequests_;
    std::vector<RecipeStep> recorded_;
    std::vector<Approval> asked_;
    int failedSteps_ = 0;
    int checkpoints_ = 0;
    int approvedCalls_ = 0;
};

}  // namespace tovin::test
