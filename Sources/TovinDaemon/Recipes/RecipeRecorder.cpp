#include "TovinDaemon/Recipes/RecipeRecorder.h"

#include <algorithm>

namespace tovin::RecipeRecorder {

namespace {

constexpr std::string_view kPasswordRole = "password text";

// A password field, or a payment card's field (its number, expiry or security code).
bool isSecretTarget(const ActionTarget& target, const ScreenSnapshot& snapshot) {
    if (target.role == kPasswordRole) {
        return true;
    }
    const auto& fields = snapshot.context.formFields;
    return std::any_of(fields.begin(), fields.end(), [&](const FormField& field) {
        if (!field.isSecure && !field.isCard) {
            return false;
        }
        if (target.ref && field.ref) {
            return *target.ref == *field.ref;
        }
        return target.label && field.label == *target.label;
    });
}

bool showsSecureField(const ScreenSnapshot& snapshot) {
    const auto& fields = snapshot.context.formFields;
    return std::any_of(fields.begin(), fields.end(), [](const FormField& field) {
        return field.isSecure || (field.isCard && field.isFocused);
    });
}

}  // namespace

bool typesSecret(const ComputerAction& action, const ScreenSnapshot& snapshot) {
    if (const auto* typed = action.as<ComputerAction::Type>()) {
        return typed->into ? isSecretTarget(*typed->into, snapshot) : showsSecureField(snapshot);
    }
    if (const auto* filled = action.as<ComputerAction::Fill>()) {
        return std::any_of(
            filled->values.begin(), filled->values.end(),
            [&](const FieldValue& value) { return isSecretTarget(value.target, snapshot); });
    }
    return false;
}

std::optional<ActionTarget> target(const ComputerAction& action) {
    if (const auto* click = action.as<ComputerAction::Click>()) {
        return click->target;
    }
    if (const auto* typed = action.as<ComputerAction::Type>()) {
        return typed->into;
    }
    if (const auto* download = action.as<ComputerAction::Download>()) {
        return download->target;
    }
    return std::nullopt;
}

std::optional<RecipeStep> step(const ComputerAction& action, const std::string& status,
                               const ScreenSnapshot& snapshot) {
    if (typesSecret(action, snapshot)) {
        return std::nullopt;
    }
    RecipeStep made{.action = action, .signIn = false, .status = status};
    const std::optional<ActionTarget> aimed = target(action);
    if (!aimed || !aimed->role || !aimed->label) {
        return made;
    }
    const auto& elements = snapshot.elements;
    const auto isLike = [&](const ScreenElement& element) {
        return element.role == *aimed->role && element.label == *aimed->label;
    };
    if (!aimed->x || !aimed->y) {
        return made;
    }
    const auto exact = std::find_if(elements.begin(), elements.end(), [&](const ScreenElement& e) {
        return isLike(e) && e.x == *aimed->x && e.y == *aimed->y;
    });
    if (exact == elements.end()) {
        return made;
    }
    made.ordinal = std::count_if(elements.begin(), exact, isLike);
    for (auto before = std::make_reverse_iterator(exact); before != elements.rend(); ++before) {
        if (!before->label.empty() && before->label != *aimed->label && before->role != "link" &&
            before->role != "push button") {
            made.near = before->label;
            break;
        }
    }
    return made;
}

}  // namespace tovin::RecipeRecorder
