#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Specialists/Specialist.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

class PrototypeStore;

// What the task shown in the computer panel may use: the permissions of the specialist it runs
// as, and, for commands and memory, the person's own switches in the settings. With no task, or
// for the default specialist, browser and files are locked on and only the two settings switches
// change; for another specialist a switch edits that specialist (and turning commands or memory
// on turns the settings switch on too), and the store stops its unfinished tasks when one is
// turned off.
//
// Threads: the main thread (it reads and changes the store).
namespace PanelPermissions {

using Kind = Specialist::Permissions::Kind;
inline constexpr Kind kinds[] = {Kind::browser, Kind::files, Kind::commands, Kind::memory};

bool isOn(const PrototypeStore& store, const std::optional<Uuid>& task, Kind kind);
bool canChange(const PrototypeStore& store, const std::optional<Uuid>& task, Kind kind);
// What switching the kind to `on` does (see above); a locked kind changes nothing.
void set(PrototypeStore& store, const std::optional<Uuid>& task, Kind kind, bool on);

// The summary line: "Can use everything", "Can use Browser, Files, and Memory" (the kinds' words
// as a list of `locale`, the person's when empty) or "Can’t use any tools", with its symbol.
struct Summary {
    std::string text;
    std::string symbol;
    friend bool operator==(const Summary&, const Summary&) = default;
};
Summary summary(const PrototypeStore& store, const std::optional<Uuid>& task,
                std::string_view locale = {});

// Words joined as the locale writes an "and" list of standard width ("A, B, and C" in en_US).
std::string conjunction(const std::vector<std::string>& words, std::string_view locale = {});

// The menu's last item: "Edit Scout…" for another specialist's task; none means "Settings…".
std::optional<std::string> editCaption(const PrototypeStore& store,
                                       const std::optional<Uuid>& task);

}  // namespace PanelPermissions

}  // namespace tovin
