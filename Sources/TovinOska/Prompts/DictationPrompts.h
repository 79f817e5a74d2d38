#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"

// The clean-up of dictated text by a small local model: the conversation sent to it, and the
// check that decides whether its reply may replace the text. Pure; any thread may call them.
namespace tovin::DictationPrompts {

// The system message (the fixed rules, then "Language: <language>.") and the user message (the
// text between <dictation> tags). `language` is the spoken language's English name.
std::vector<AgentMessage> tidy(std::string_view text, std::string_view language);

// The cleaned text from the model's whole reply: reasoning blocks, <dictation> tags and one pair
// of surrounding quotes removed. Nothing when the reply is empty or too long for `original` (the
// text that was sent); the caller then keeps `original`.
std::optional<std::string> parse(std::string_view reply, std::string_view original);

}  // namespace tovin::DictationPrompts
