#include "TovinDaemon/Loop/FinishCheck.h"

#include "TovinDaemon/Loop/StepResults.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::FinishCheck {

namespace {

// A label as two steps may both name one control: case and surrounding blanks aside.
std::string finishLabel(const std::optional<std::string>& label) {
    return label ? text::lowercased(text::trimWhitespaceAndNewlines(*label)) : std::string();
}

bool finishSameTarget(const ActionTarget& a, const ActionTarget& b) {
    if (a.label && b.label) {
        return finishLabel(a.label) == finishLabel(b.label);
    }
    ActionTarget bare = a;
    bare.ref = b.ref;
    return bare == b;
}

// What a step typed, as the field holds it afterwards: without the line feed that pressed Return.
std::string finishTyped(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// A field shown with `shown` holds `typed`; a value the look cut short ends in "…".
bool finishHolds(const std::string& shown, const std::string& typed) {
    constexpr std::string_view ellipsis = "\u2026";
    if (shown == typed) {
        return true;
    }
    if (shown.size() > ellipsis.size() && shown.ends_with(ellipsis)) {
        return typed.starts_with(shown.substr(0, shown.size() - ellipsis.size()));
    }
    return false;
}

// The field labelled as `target` shows `typed` now.
bool finishShows(const Now& now, const std::optional<ActionTarget>& target,
                 const std::string& typed) {
    if (!target || !target->label || typed.empty()) {
        return false;
    }
    const std::string wanted = finishLabel(target->label);
    for (const auto& [label, value] : now.fields) {
        if (finishLabel(label) == wanted && finishHolds(value, typed)) {
            return true;
        }
    }
    return false;
}

std::string finishAddress(const Url& url) {
    std::string address = url.string();
    while (address.size() > 1 && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

// `later`, carried out, did what the typing of `typed` into `into` was for.
bool finishTypedLater(const std::optional<ActionTarget>& into, const std::string& typed,
                      const ComputerAction& later) {
    if (!into) {
        return false;
    }
    if (const auto* type = later.as<ComputerAction::Type>()) {
        return type->into && finishSameTarget(*into, *type->into) &&
               finishTyped(type->text) == typed;
    }
    if (const auto* fill = later.as<ComputerAction::Fill>()) {
        for (const FieldValue& value : fill->values) {
            if (finishSameTarget(*into, value.target) && finishTyped(value.text) == typed) {
                return true;
            }
        }
    }
    return false;
}

// Whether the carried-out step `later` did what the failed `failed` was for.
bool finishDoes(const ComputerAction& failed, const ComputerAction& later) {
    if (failed == later) {
        return true;
    }
    if (const auto* click = failed.as<ComputerAction::Click>()) {
        const auto* again = later.as<ComputerAction::Click>();
        const auto* download = later.as<ComputerAction::Download>();
        return (again != nullptr && finishSameTarget(click->target, again->target)) ||
               (download != nullptr && finishSameTarget(click->target, download->target));
    }
    if (const auto* download = failed.as<ComputerAction::Download>()) {
        const auto* again = later.as<ComputerAction::Download>();
        return again != nullptr && finishSameTarget(download->target, again->target);
    }
    if (const auto* type = failed.as<ComputerAction::Type>()) {
        return finishTypedLater(type->into, finishTyped(type->text), later);
    }
    if (const auto* select = failed.as<ComputerAction::Select>()) {
        const auto* again = later.as<ComputerAction::Select>();
        return again != nullptr && finishSameTarget(select->target, again->target) &&
               finishLabel(select->option) == finishLabel(again->option);
    }
    if (const auto* open = failed.as<ComputerAction::Open>()) {
        const auto* again = later.as<ComputerAction::Open>();
        return again != nullptr && finishAddress(open->url) == finishAddress(again->url);
    }
    if (failed.as<ComputerAction::File>() != nullptr) {
        const std::optional<std::string> made = StepResults::output(failed);
        return made && StepResults::output(later) == made;
    }
    return false;
}

// Whether what the computer shows now is what the failed `failed` was for.
bool finishShown(const ComputerAction& failed, const Now& now) {
    if (const auto* type = failed.as<ComputerAction::Type>()) {
        return finishShows(now, type->into, finishTyped(type->text));
    }
    if (const auto* select = failed.as<ComputerAction::Select>()) {
        return finishShows(now, select->target, select->option);
    }
    if (const auto* open = failed.as<ComputerAction::Open>()) {
        return now.url && finishAddress(*now.url) == finishAddress(open->url);
    }
    if (failed.as<ComputerAction::File>() != nullptr && now.exists) {
        const std::optional<std::string> made = StepResults::output(failed);
        return made && now.exists(*made);
    }
    return false;
}

// A failed fill is made good field by field: each value typed again since or shown now.
bool finishFilled(const ComputerAction::Fill& fill, const std::vector<Acted>& steps,
                  std::size_t after, const Now& now) {
    for (const FieldValue& value : fill.values) {
        const std::string typed = finishTyped(value.text);
        bool done = finishShows(now, value.target, typed);
        for (std::size_t k = after + 1; k < steps.size() && !done; ++k) {
            done = steps[k].outcome == StepOutcome::performed && steps[k].action &&
                   finishTypedLater(value.target, typed, *steps[k].action);
        }
        if (!done) {
            return false;
        }
    }
    return true;
}

bool finishMadeGood(const std::vector<Acted>& steps, std::size_t failed, const Now& now) {
    const std::optional<ComputerAction>& action = steps[failed].action;
    if (!action) {
        return false;
    }
    if (const auto* fill = action->as<ComputerAction::Fill>()) {
        return finishFilled(*fill, steps, failed, now);
    }
    if (finishShown(*action, now)) {
        return true;
    }
    for (std::size_t k = failed + 1; k < steps.size(); ++k) {
        if (steps[k].outcome == StepOutcome::performed && steps[k].action &&
            finishDoes(*action, *steps[k].action)) {
            return true;
        }
    }
    return false;
}

// The value a look's detail shows for a field: `value "…"` first, else nothing.
std::optional<std::string> finishShownValue(const std::string& detail) {
    constexpr std::string_view opening = "value \"";
    if (detail == "empty") {
        return std::string();
    }
    if (!detail.starts_with(opening)) {
        return std::nullopt;
    }
    const std::string rest = detail.substr(opening.size());
    const std::size_t more = rest.find("\"; ");
    if (more != std::string::npos) {
        return rest.substr(0, more);
    }
    if (!rest.empty() && rest.back() == '"') {
        return rest.substr(0, rest.size() - 1);
    }
    return std::nullopt;
}

}  // namespace

Now Now::of(const ScreenSnapshot& snapshot, std::function<bool(const std::string&)> exists) {
    Now now;
    now.url = snapshot.context.url;
    now.exists = std::move(exists);
    for (const ScreenElement& element : snapshot.elements) {
        if (!element.ref || element.role == "password text") {
            continue;
        }
        if (std::optional<std::string> value = finishShownValue(element.detail)) {
            now.fields.emplace(element.label, std::move(*value));
        }
    }
    return now;
}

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
                                const std::set<Approval::Kind>& approved, const Now& now) {
    // A refusal stands until the refused step is done after all, or its kind is approved since:
    // in a later step that went through with the person's yes, or in the task since.
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Acted& refused = steps[i];
        if (refused.outcome != StepOutcome::declined) {
            continue;
        }
        bool doneSince =
            refused.declined && !refused.approvedBefore && approved.contains(*refused.declined);
        for (std::size_t k = i + 1; k < steps.size() && !doneSince; ++k) {
            const Acted& later = steps[k];
            doneSince = later.outcome == StepOutcome::performed &&
                        (later.action == refused.action ||
                         (refused.declined && later.approved == refused.declined));
        }
        if (!doneSince) {
            return refused;
        }
    }
    // A step that failed, was blocked or was never carried out, unless a later step did what it
    // was for or the screen shows it done. A later step that merely changed something is no proof.
    for (std::size_t i = steps.size(); i-- > 0;) {
        const Acted& step = steps[i];
        if ((step.outcome == StepOutcome::failed || step.outcome == StepOutcome::blocked) &&
            !finishMadeGood(steps, i, now)) {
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
