#include "TovinApp/Plugins/SkillDraft.h"

#include <vector>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Task/TovinTask.h"

namespace tovin {

SkillDraft::SkillDraft(std::optional<SkillGuide> skill) : original(std::move(skill)) {
    if (original) {
        name = original->name;
        description = original->description;
        body = original->body;
    } else {
        body = exampleSteps;
    }
}

SkillDraft SkillDraft::learnedFrom(const TovinTask& task) {
    SkillDraft draft;
    draft.name = SkillGuide::slug(task.title);
    // A skill is a stored text that later tasks read: the run's sign-in values stay out of it.
    draft.description = TaskSecrets::redact("Does this: " + task.request);
    std::vector<std::string> kept;
    for (const TaskStep& step : task.steps) {
        // Look-ups are how the task found its way, not steps worth repeating.
        if (step.sender == TaskStep::Sender::assistant && step.status == TaskStep::Status::done &&
            step.icon != std::optional<std::string>("magnifyingglass")) {
            kept.push_back(step.text);
        }
    }
    if (kept.empty()) {
        kept.emplace_back(noSteps);
    }
    std::string body;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            body += '\n';
        }
        body += std::to_string(i + 1) + ". " + kept[i];
    }
    draft.body = TaskSecrets::redact(body) + std::string(closing);
    return draft;
}

}  // namespace tovin
