#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Url.h"

// Which desktop apps the agent may drive through the desktop-app connector, and which of them
// talk to other people. The agent keeps away from apps that could undo the safety of the system
// (terminals, settings, password managers, automation tools, the file browser, system utilities
// and this app itself) and asks before sending, deleting or sharing from mail, chat and meeting
// apps. Apps are named by identifier (compared exactly, case included) or by name (matched as
// whole words of the normalised name: "Microsoft Teams" and "Teams (work)" both match "teams").
//
// Constants are built once on first use; every operation may run on any thread.
namespace tovin::AppPolicy {

// The stored id of the desktop-apps connector, whose calls the app rules judge where nothing
// tells the connectors' kinds.
inline constexpr std::string_view connector = "mac-apps";

// This app's own desktop-entry id on Linux.
inline constexpr std::string_view desktopId = "app.tovin.Tovin";

// Blocked apps: the platform identifiers of the same kinds as the Linux desktop-entry ids.
const std::set<std::string, std::less<>>& blocked();
const std::vector<std::string>& blockedNames();
// Apps that talk to other people.
const std::set<std::string, std::less<>>& talking();
const std::vector<std::string>& talkingNames();
// Key names that send in a messaging app, and that delete.
const std::set<std::string, std::less<>>& sendKeys();
const std::set<std::string, std::less<>>& deleteKeys();

// Blocked: listed, or installed with a desktop entry that makes it a terminal
// (`DesktopEntries::isTerminal`: the category "TerminalEmulator", a program that runs in one, a
// command that starts one) or a system settings app ("Settings" with "System").
bool isBlocked(std::string_view app);
bool talksToPeople(std::string_view app);

// Where the installed app is registered (its desktop entry), or nothing for an empty or unknown
// identifier.
std::optional<Url> appURL(std::string_view app);
// The app's name for people when it is installed, else the identifier unchanged.
std::string name(std::string_view app);

}  // namespace tovin::AppPolicy
