#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The system prompt of the JSON-line planner and the cleaning and fencing that every prompt
// builder applies to outside text. Pure; any thread may call them.
namespace tovin::Prompts {

// The fixed first part of the system prompt (23 lines, no final line break).
const std::string& core();

// The working style used when the person has none (9 lines, no final line break).
const std::string& defaultStyle();

// The core, a line break, then the person's style trimmed of white space at both ends; the
// default style when `style` is absent or blank.
std::string system(const std::optional<std::string>& style);

// "<" to "‹", ">" to "›" and every line break to a space, so data can neither close a fence nor
// start a line of its own.
std::string sanitize(std::string_view text);

// "<" to "‹" and ">" to "›", line breaks kept: for untrusted texts whose lines matter.
std::string sanitizeKeepingLines(std::string_view text);

// The fenced block of remembered facts, each text cleaned.
std::string memoryBlock(const std::vector<std::string>& texts);

}  // namespace tovin::Prompts
