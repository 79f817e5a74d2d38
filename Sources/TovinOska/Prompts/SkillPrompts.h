#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ChatTurn.h"

// Small one-question conversations for a chat model: the done check that asks whether a task the
// planner calls finished really is, and the prompts that fill a skill's parameters, map data to
// form fields, read values from a page and answer from facts. Each returns two turns, system
// first. Pure; any thread may call them.
namespace tovin::SkillPrompts {

// The done check's system text: judge from the screen and the files, reply with
// {"complete": …, "missing": …}.
const std::string& completionRules();

// The done check. Only the first 2500 characters of the screen are shown, cleaned and fenced as
// untrusted.
std::vector<ChatTurn> completion(std::string_view request, std::string_view claim,
                                 std::string_view screen, const std::vector<std::string>& files);

// Filling a skill's parameters: `schema` names the keys, `rules` are facts already known, `notes`
// (may be empty) ends the system text.
std::vector<ChatTurn> parameters(std::string_view request, const std::vector<std::string>& rules,
                                 std::string_view schema, std::string_view notes);

// Mapping `data` to the form fields labelled `fields`.
std::vector<ChatTurn> formMapping(const std::vector<std::string>& fields, std::string_view data);

// Reading the values named by `keys` from a page text (its first 3000 characters, fenced).
std::vector<ChatTurn> readValues(std::string_view page, std::string_view keys);

// A one-sentence answer to `request` from `facts`.
std::vector<ChatTurn> answer(std::string_view request, std::string_view facts);

}  // namespace tovin::SkillPrompts
