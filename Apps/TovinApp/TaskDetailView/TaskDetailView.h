#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Specialists/Specialist.h"
#include "TovinCore/Task/TaskStep.h"
#include "TovinCore/Task/TaskUsage.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinUI/TaskSpeaker.h"

namespace tovin {

struct AssistantSettings;

// The rules of the task page: which entries its conversation holds, who speaks, what the composer
// says and does, which row ends a failed or stopped task and what the footer tells. Pure functions
// of their arguments; the page's widget (`TaskPage`) draws what they decide.
//
// Threads: any; nothing here keeps state.
struct TaskDetailView {
    // One entry of the conversation, named by the id of its (first) step, so that an entry keeps
    // its identity while its group grows.
    struct Item {
        enum class Kind { steps, person, words, browser, decision };

        Kind kind = Kind::steps;
        // `steps`: the group, never empty; every other kind: its one step.
        std::vector<TaskStep> steps;

        const Uuid& id() const { return steps.front().id; }
        const TaskStep& step() const { return steps.front(); }
        // The recorded decision of a `decision` entry.
        const TaskStep::Decision& decision() const { return *steps.front().decision; }

        friend bool operator==(const Item&, const Item&) = default;
    };

    // The conversation's entries, in one pass over the steps: the assistant's plain steps are
    // grouped; the person's words, messages and decisions stand alone; the first finished
    // "safari" and "macwindow" step after each of the person's steps becomes a browser card.
    static std::vector<Item> items(const std::vector<TaskStep>& steps);

    // The task is under way (it needs the person, runs or waits for a slot).
    static bool isActive(TaskState state);
    // The specialist the task works with as the header shows them: the default one is Tovin.
    static TaskSpeaker speaker(const Specialist& specialist);
    // "Step 3 of 5 · Compare prices": the first plan item not done, none when all are.
    static std::optional<std::string> currentStep(const std::optional<std::vector<PlanItem>>& plan);

    // The buttons under a failed or stopped task, read from its status.
    enum class EndRow {
        continueTask,      // "Continue": the run was cut off when the app quit
        settingsAndRetry,  // "Open Settings" and "Try Again": the assistant needs setting up
        retry,             // "Try Again"
    };
    static EndRow endRow(std::string_view status);

    // The lines under the conversation; none when the task has neither worked time nor a
    // privacy receipt.
    struct Footer {
        std::optional<std::string> worked;   // "Worked for 1m 5s"
        std::optional<std::string> speed;    // the writing speed line
        std::optional<std::string> receipt;  // what left the computer
        friend bool operator==(const Footer&, const Footer&) = default;
    };
    static std::optional<Footer> footer(const TovinTask& task);

    // The writing speed of an assistant on this computer: "12 tokens a second · first word in
    // 350 ms"; none for an online assistant or when the latest reply has no speed.
    // `localeName` as for `TaskTime::text`.
    static std::optional<std::string> speed(const std::optional<TaskUsage>& usage,
                                            std::string_view localeName = {});

    // The task's steps as the page shows them: what the agent calls its folders (~/Shared/Task,
    // ~/Shared/<name>) named as the person knows them (PlaceWords), in the lines of its own
    // steps; the person's words and the replies stay as written. `home` as `abbreviatingHome`.
    static std::vector<TaskStep> shownSteps(const TovinTask& task, std::string_view home);
    // One line (the status) the same way.
    static std::string shownText(const TovinTask& task, std::string_view text,
                                 std::string_view home);

    // Who thinks, as the working line names them: "Scripted replies" for a launch whose replies
    // are scripted (whatever the settings choose); else the last part of the usage's model id,
    // else the name of the assistant chosen in the settings (online or on this computer).
    static std::string assistantName(const TovinTask& task, const AssistantSettings& chosen,
                                     bool scripted);

    // The composer's placeholder, looked up and filled.
    static std::string placeholder(bool active, bool assistantChanged, std::string_view speakerName,
                                   std::string_view chosenAssistant);

    // What the send button does with the composer's text: nothing for blank text; words for a
    // task under way; a follow-up (which takes the attachments along) for one that ended.
    struct Outgoing {
        std::string text;  // trimmed
        bool followUp = false;
        friend bool operator==(const Outgoing&, const Outgoing&) = default;
    };
    static std::optional<Outgoing> send(std::string_view message, bool active);

    // Escape in the composer.
    enum class Escape {
        cancelDictation,  // handled
        leave,            // left to the text field
        stopTask,         // handled
    };
    static Escape escape(bool dictating, bool active, std::string_view message);

    // Files dropped on the page: none when the drop is refused (a task under way); otherwise the
    // attachments with the dropped files added.
    struct Drop {
        bool accepted = false;
        std::vector<Url> attachments;
        friend bool operator==(const Drop&, const Drop&) = default;
    };
    static Drop drop(bool active, std::vector<Url> attachments, const std::vector<Url>& dropped);
    // The picked items added after the attachments, each once, in the order given.
    static std::vector<Url> adding(std::vector<Url> attachments, const std::vector<Url>& more);

    // The window title: the task's title, then " — " and the project's name when it is in one.
    static std::string title(std::string_view task, const std::optional<std::string>& project);

    // The note of a task waiting for a slot, shown unchanged.
    static constexpr std::string_view waitingNote =
        "Three tasks are running. I’ll start as soon as one finishes.";
};

}  // namespace tovin
