#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TovinApp/Store/PrototypeStore.h"

namespace tovin {

class UserDefaults;

// How the app starts on sample data, and the first selection a launch asks for.
namespace SampleLaunch {

// The sample store: sample tasks and routines, no back end, one project "Household bills" with
// the fourth and fifth sample tasks, and the specialists Scout (researcher) and Quill (writer).
// Nothing of it is saved.
std::unique_ptr<PrototypeStore> makeStore(PrototypeStore::Services services,
                                          const UserDefaults& defaults);

// The launch switch "select": a whole number picks that task (counted from 0) when there is
// one; "plugins", "settings", "project" (the first project) and "routine" (the first routine)
// pick those; anything else nothing.
std::optional<SidebarItem> initialSelection(const std::optional<std::string>& select,
                                            const PrototypeStore& store);

}  // namespace SampleLaunch
}  // namespace tovin
