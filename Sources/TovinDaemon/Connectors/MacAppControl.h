#pragma once

#include <set>
#include <string>

// What others need to know of the desktop-app connector's tools.
namespace tovin::MacAppControl {

// The tools that act on an app's window: every desktop-app tool but list_apps.
const std::set<std::string, std::less<>>& windowTools();

}  // namespace tovin::MacAppControl
