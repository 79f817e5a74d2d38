#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// The computer panel's four tabs, in their order, kept by raw value ("browser", "files",
// "commands", "activity") in the user defaults' "tovin.computerTab".
enum class ComputerTab { browser, files, commands, activity };

namespace ComputerTabs {

inline constexpr std::array<ComputerTab, 4> all{ComputerTab::browser, ComputerTab::files,
                                                ComputerTab::commands, ComputerTab::activity};

std::string_view rawValue(ComputerTab tab);
// Exactly the four raw values, letter case included; none for anything else (a title too).
std::optional<ComputerTab> fromRaw(std::string_view raw);
// "Screen", "Files", "Commands", "Activity": interface keys, shown through `loc`.
std::string_view title(ComputerTab tab);

}  // namespace ComputerTabs
}  // namespace tovin
