#pragma once

#include <optional>
#include <string>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinDaemon/Recipes/Recipe.h"

// Turns one performed action into the recipe step to record. Pure; any thread.
namespace tovin::RecipeRecorder {

// The step for `action`, performed with `status` on the screen `snapshot` it was planned on, or
// none when it must not be kept: an action that types a secret (`typesSecret`) never reaches the
// recipe store. The target's place is noted as its ordinal among like elements and the label of
// the nearest earlier element that is not a link or a button.
std::optional<RecipeStep> step(const ComputerAction& action, const std::string& status,
                               const ScreenSnapshot& snapshot);

// The one target whose place a recipe remembers: a click's, a type's `into` (which may be
// absent), a download's; none for every other case.
std::optional<ActionTarget> target(const ComputerAction& action);

// Whether `action` types what may be a secret on `snapshot`: a `type` or `fill` into a password
// field (role "password text", or the reference or label of a secure form field of the snapshot)
// or into a payment card's field, or a `type` with no target while the snapshot shows a secure
// form field or has the focus in a card field. Such an action is never recorded, and never
// written out in the clear.
bool typesSecret(const ComputerAction& action, const ScreenSnapshot& snapshot);

}  // namespace tovin::RecipeRecorder
