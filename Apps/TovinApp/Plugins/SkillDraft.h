#pragma once

#include <optional>
#include <string>

#include "TovinCore/Skills/SkillGuide.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class TovinTask;

// The editable copy of a skill that the skill editor works on: a new skill (no `original`), one
// being edited, or one learned from a finished task. Typing changes only the draft; nothing is
// written until the editor saves it. A plain value; any thread.
struct SkillDraft {
    // A fresh identity for every draft, so that showing a new draft opens a new sheet.
    Uuid id = Uuid::random();
    // The skill being edited; none for a new one.
    std::optional<SkillGuide> original;
    std::string name;
    std::string description;
    std::string body;  // the steps, in Markdown

    // The example steps a new skill starts with.
    static constexpr const char* exampleSteps =
        "1. First step.\n2. Next step.\n3. What to answer with.";
    // The step of a task that left nothing to learn from.
    static constexpr const char* noSteps = "Work out the steps for the request.";
    static constexpr const char* closing =
        "\n\nWhen done, answer with the result in one or two sentences.";

    // A draft of `skill`, or of a new skill (empty texts and the example steps).
    explicit SkillDraft(std::optional<SkillGuide> skill = std::nullopt);

    // A new skill from a finished task: its title as the name (a slug), "Does this: " and the
    // request as the description, and the task's done steps of the assistant, look-ups left out,
    // as numbered steps, then the closing sentence.
    static SkillDraft learnedFrom(const TovinTask& task);

    friend bool operator==(const SkillDraft&, const SkillDraft&) = default;
};

}  // namespace tovin
