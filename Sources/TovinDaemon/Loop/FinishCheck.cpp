#include "TovinDaemon/Loop/FinishCheck.h"

namespace tovin::FinishCheck {

bool acts(const ComputerAction& action) {
    if (action.as<ComputerAction::Scroll>() || action.as<ComputerAction::Wait>()) {
        return false;
    }
    if (const auto* file = action.as<ComputerAction::File>()) {
        const FileOperation& operation = file->operation;
        return !(operation.as<FileOperation::Read>() || operation.as<FileOperation::ReadPart>() ||
                 operation.as<FileOperation::List>() || operation.as<FileOperation::Find>());
    }
    return true;
}

std::optional<Acted> unfinished(const std::vector<Acted>& steps,
                                const std::set<Approval::Kind>& approved) {
    // A refusal stands until the refused step is done after all, or its kind is approved since.
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Acted& refused = steps[i];
        if (refused.outcome != StepOutcome::declined) {
            continue;
        }
        bool doneSince =
            refused.declined && !refused.approvedBefore && approved.contains(*refused.declined);
        for (std::size_t k = i + 1; k < steps.size() && !doneSince; ++k) {
            doneSince =
                steps[k].outcome == StepOutcome::performed && steps[k].action == refused.action;
        }
        if (!doneSince) {
            return refused;
        }
    }
    // The last failed or blocked step, unless a step after it worked: it changed what is on
    // screen or in the files. A step that changed nothing is no proof that the failed one was
    // made good.
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Acted& step = steps[i];
        if (step.outcome == StepOutcome::performed && step.changed) {
            return std::nullopt;
        }
        if (step.outcome == StepOutcome::failed || step.outcome == StepOutcome::blocked) {
            return step;
        }
    }
    return std::nullopt;
}

std::string hint(const Acted& step) {
    if (step.outcome == StepOutcome::declined) {
        return "The person said no to \"" + step.title +
               "\", so it was not done, and nothing since did it. Don't say it was done. If the "
               "task can go on without it, do that now; otherwise reply done and say plainly "
               "what is left for the person.";
    }
    std::string text = "Your step \"" + step.title + "\" didn't work";
    if (step.reason && !step.reason->empty()) {
        text += " (" + *step.reason + ")";
    }
    return text +
           ", and nothing after it did what it was for. Do it now, another way if needed; if it "
           "can't be done, reply done and say plainly what is left for the person.";
}

std::string notice(const Acted& step) {
    if (step.outcome == StepOutcome::declined) {
        return "Not done: you said no to \u201C" + step.title +
               "\u201D, so it didn\u2019t happen. Check before relying on the answer below.";
    }
    return "Not done: the step \u201C" + step.title +
           "\u201D didn\u2019t work, and nothing after it did what it was for. Check before "
           "relying on the answer below.";
}

}  // namespace tovin::FinishCheck
