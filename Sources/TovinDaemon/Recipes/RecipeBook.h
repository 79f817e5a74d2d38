#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "TovinDaemon/Recipes/Recipe.h"

namespace tovin {

class Planner;

// What a task run needs of the recipes that worked before: the one kept for its request, saving
// the steps of a run that finished cleanly, and a planner that repeats a recipe. Called from the
// tasks' threads, for several tasks at once.
class RecipeBook {
  public:
    virtual ~RecipeBook() = default;

    // The recipe kept for `request`, or none. Never throws.
    virtual std::optional<Recipe> recipe(std::string_view request) = 0;
    // Keeps `recipe` for its request, replacing an earlier one. May throw.
    virtual void save(const Recipe& recipe) = 0;
    // A planner that repeats the recipe's steps in order, then hands over to `fallback`.
    virtual std::shared_ptr<Planner> replay(Recipe recipe, std::shared_ptr<Planner> fallback) = 0;
};

}  // namespace tovin
