#include "TovinDaemon/Planners/RecipePlanner.h"

#include <algorithm>

#include "TovinDaemon/Recipes/RecipeRecorder.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

constexpr std::string_view kRecipeDoneHint =
    "The steps that worked last time are done. Answer from what is on screen now, or continue "
    "if something is missing.";
constexpr std::string_view kRecipeContinueHint = "Continue the task from here.";

ActionTarget targetOfElement(const ScreenElement& element) {
    return ActionTarget{.role = element.role,
                        .label = element.label,
                        .x = element.x,
                        .y = element.y,
                        .ref = std::nullopt};
}

bool isLikeTarget(const ScreenElement& element, const ActionTarget& target) {
    return target.role && target.label && element.role == *target.role &&
           element.label == *target.label;
}

// The first word of an anchor text, split at spaces only; the whole text when it has none.
std::string anchorWord(const std::string& near) {
    std::size_t start = near.find_first_not_of(' ');
    if (start == std::string::npos) {
        return near;
    }
    const std::size_t end = near.find(' ', start);
    return near.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

RecipePlanner::RecipePlanner(Recipe recipe, std::shared_ptr<Planner> fallback)
    : recipe_(std::move(recipe)), fallback_(std::move(fallback)) {}

PlannedStep RecipePlanner::next(const std::string& request, const std::vector<StepRecord>& history,
                                const ScreenSnapshot& observation,
                                const std::optional<std::string>& hint, std::stop_token stop) {
    std::optional<std::string> fallbackHint = hint;
    {
        std::lock_guard lock(mutex_);
        if (offered_ && history.size() == offered_->history) {
            position_ = offered_->step;
        }
        offered_.reset();
        if (!history.empty() && history.back().outcome != StepOutcome::performed) {
            handedOver_ = true;
        }
        if (!handedOver_ && position_ == recipe_.steps.size()) {
            handedOver_ = true;
            if (!fallbackHint) {
                fallbackHint = std::string(kRecipeDoneHint);
            }
        } else if (!handedOver_) {
            const RecipeStep& step = recipe_.steps[position_];
            ++position_;
            if (step.signIn) {
                const auto& url = observation.context.url;
                std::string site = url && !url->host().empty() ? url->host() : observation.title;
                return PlannedStep::askForHelp(HelpRequest::login(std::move(site)), step.status);
            }
            if (step.action) {
                if (std::optional<ComputerAction> placed =
                        rebind(*step.action, step, request, observation)) {
                    offered_ = Offered{position_ - 1, history.size()};
                    return PlannedStep::act(std::move(*placed), step.status);
                }
            }
            handedOver_ = true;
            fallbackHint = std::string(kRecipeContinueHint);
        }
    }
    return fallback_->next(request, history, observation, fallbackHint, std::move(stop));
}

std::optional<ComputerAction> RecipePlanner::rebind(const ComputerAction& action,
                                                    const RecipeStep& step,
                                                    const std::string& request,
                                                    const ScreenSnapshot& screen) {
    const auto& elements = screen.elements;
    if (const auto* fill = action.as<ComputerAction::Fill>()) {
        ComputerAction::Fill placed;
        for (const FieldValue& value : fill->values) {
            const auto found = std::find_if(
                elements.begin(), elements.end(),
                [&](const ScreenElement& element) { return isLikeTarget(element, value.target); });
            if (found == elements.end()) {
                return std::nullopt;
            }
            placed.values.push_back(FieldValue{targetOfElement(*found), value.text});
        }
        return ComputerAction(std::move(placed));
    }

    const std::optional<ActionTarget> target = RecipeRecorder::target(action);
    if (!target) {
        return action;
    }
    std::vector<std::size_t> like;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (isLikeTarget(elements[i], *target)) {
            like.push_back(i);
        }
    }
    if (like.empty()) {
        return std::nullopt;
    }
    // A stored ordinal comes from disk; one below 0 reads as the first.
    const auto ordinal = static_cast<std::size_t>(std::max<std::int64_t>(step.ordinal, 0));
    std::size_t chosen = like[std::min(ordinal, like.size() - 1)];
    if (step.near && text::containsCaseInsensitive(request, anchorWord(*step.near))) {
        const auto anchor =
            std::find_if(elements.begin(), elements.end(),
                         [&](const ScreenElement& element) { return element.label == *step.near; });
        if (anchor != elements.end()) {
            const auto anchorIndex = static_cast<std::size_t>(anchor - elements.begin());
            const auto after = std::find_if(like.begin(), like.end(),
                                            [&](std::size_t index) { return index > anchorIndex; });
            if (after != like.end()) {
                chosen = *after;
            }
        }
    }
    const ActionTarget placed = targetOfElement(elements[chosen]);
    if (const auto* type = action.as<ComputerAction::Type>()) {
        return ComputerAction::type(type->text, placed);
    }
    if (const auto* download = action.as<ComputerAction::Download>()) {
        return ComputerAction::download(placed, download->folder);
    }
    return ComputerAction::click(placed);
}

}  // namespace tovin
