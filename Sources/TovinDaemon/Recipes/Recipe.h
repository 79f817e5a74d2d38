#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One step of a recipe: the action to repeat (none on a step where the person signed in
// themselves), with where its target sat so that it can be found again on a fresh screen.
struct RecipeStep {
    std::optional<ComputerAction> action = std::nullopt;
    bool signIn = false;
    std::string status;  // the status text the step was shown with
    // The label of the nearest element before the target that is not a link or a button.
    std::optional<std::string> near = std::nullopt;
    // The target's position, from 0, among the screen's elements of its role and label.
    std::int64_t ordinal = 0;

    // A sign-in step, and the actions that can be repeated on a fresh screen as they were: open,
    // click, type, download, fill, key, scroll and wait. A select, a file operation, a connector
    // call, a command or a browse goal cannot.
    bool isRepeatable() const;

    friend bool operator==(const RecipeStep&, const RecipeStep&) = default;
};

// The steps that once carried a request to a finished result, kept to repeat them the next time
// the same request is made.
struct Recipe {
    std::string request;
    std::vector<RecipeStep> steps;
    std::string summary;  // what the finished task reported
    Date recorded;

    friend bool operator==(const Recipe&, const Recipe&) = default;
};

// {"action"?, "signIn", "status", "near"?, "ordinal"}: "action" is the action's own JSON form.
template <>
struct Codec<RecipeStep> {
    static void encode(Json& out, const RecipeStep& value, const CodecOptions& options);
    static RecipeStep decode(const Json& in, const CodecOptions& options);
};

// {"request", "steps", "summary", "recorded"}: all required; "recorded" in seconds since 2001.
template <>
struct Codec<Recipe> {
    static void encode(Json& out, const Recipe& value, const CodecOptions& options);
    static Recipe decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
