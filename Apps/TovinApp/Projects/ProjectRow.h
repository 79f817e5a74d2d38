#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "TovinCore/Projects/Project.h"

namespace tovin {

// What one project's line in the sidebar shows, as a value the sidebar's delegate paints: the
// folder symbol and the name, and at the end the number of its task ids in the locale's digits,
// which gives way to the "…" options button while the row is hovered or selected. The number
// counts ids, gone tasks included; none shows for a project without task ids.
struct ProjectRow {
    Uuid id;
    std::string name;
    std::size_t count = 0;
    std::string countText;  // empty when `count` is 0
    bool isSelected = false;

    // `locale` names the formatting locale ("de_DE"); the person's when empty.
    static ProjectRow make(const Project& project, bool isSelected, std::string_view locale = {});
    // "Project Trip, 3 tasks".
    std::string accessibleName() const;

    friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

}  // namespace tovin
