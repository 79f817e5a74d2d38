#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/StepOutcome.h"

// The words and symbols of a task's timeline lines, and the texts the agent loop hands back to
// the planner or the person when something fails. Pure; any thread.
namespace tovin::StepTexts {

// The line's title, from the planner's status and the action: a command reads "Ran <program>";
// a status of two or more words is kept as given; otherwise a title of the action's own
// ("Opened example.com", "Made report.md") or the status, else "Worked on it". An opened page
// whose status is only the default one ("Opening the page") is named by its site
// (`SiteName::of`, the `pageTitle` standing for an address): "Opened Voltia Energia – Sign in".
std::string title(std::string_view status, const ComputerAction& action,
                  std::string_view pageTitle = {});

// The line's text for how the step ended: "Skipped, you said no: …" when declined, "Blocked by
// your settings: " and the reason (else the title) when blocked, else the title.
std::string stepText(std::string_view title, StepOutcome outcome,
                     const std::optional<std::string>& reason = std::nullopt);

// The line's symbol name ("safari", "terminal", "doc.text"…).
std::string icon(const ComputerAction& action);

// The first non-empty line of `text`, trimmed of blanks; longer than `limit` characters, its first
// limit − 1 characters and "…".
std::string shortened(std::string_view text, std::size_t limit);

// The program of a command line, shortened to 30 characters: "/usr/bin/zip -r a.zip f" gives
// "zip".
std::string program(std::string_view command);

// The sentence for the person when the assistant itself could not be used.
std::string unreachable(const std::exception& error);

// The hint for the planner after performing `action` threw `error`, which the step also shows.
// A full disk is named with the file that did not fit ("There isn’t enough space on … to save
// …"); otherwise the error's text (`what()`) is searched: the system's own errors name their case
// there, file errors carry the system's message ("No such file", "already exists").
std::string failureHint(const ComputerAction& action, const std::exception& error);

// The hint that sends a finish back once for a second look: "You said: " and the answer, then
// what to check. A long answer is quoted by its first 1,500 and last 500 characters around a mark
// that says how many were left out: enough for the model to see what it wrote and where it
// stopped, and a reply of megabytes is never sent back whole.
std::string recheckHint(std::string_view summary);

// Where the person buys credit for the online router service.
inline constexpr std::string_view routerCreditAddress = "https://openrouter.ai/settings/credits";

}  // namespace tovin::StepTexts
