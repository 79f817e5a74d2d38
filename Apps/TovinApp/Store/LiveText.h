#pragma once

#include <optional>
#include <string>

namespace tovin {

// A task's text while the model writes it: the reply so far and the thinking so far. Kept apart
// from the task list so that its many changes a second reach only the views that show it.
struct LiveText {
    std::optional<std::string> draft;
    std::optional<std::string> thinking;

    bool isEmpty() const { return !draft && !thinking; }

    friend bool operator==(const LiveText&, const LiveText&) = default;
};

}  // namespace tovin
