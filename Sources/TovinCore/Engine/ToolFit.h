#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ToolSpec.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// Makes a tool table fit a budget of characters, for engines with a small context window: first
// every tool is compacted (a one-sentence description, a schema without documentation), then the
// tools of connected apps that the request does not name are left out, and finally the app tools
// that no longer fit. The agent's own tools are never left out.
//
// An app tool is one whose name holds "__"; its app is the part before the first "__".
// Sizes are user-perceived characters. Pure functions: no state, any thread.
namespace ToolFit {

// The characters of every tool's name, description and parameters.
std::int64_t size(const std::vector<ToolSpec>& tools);

// The tools to send within `budget`, in their order; `request` is what the person asked for
// (the texts of the conversation's user messages). May stay over budget when the agent's own
// tools alone exceed it.
std::vector<ToolSpec> fit(const std::vector<ToolSpec>& tools, std::int64_t budget,
                          std::string_view request);

// The tool with its description cut to the first sentence of its first non-empty line (at most
// 160 characters) and its schema stripped of documentation and written compactly with sorted
// keys. Parameters that are not a JSON object or array stay as they are.
ToolSpec compacted(const ToolSpec& tool);

// The JSON value without the documentation keys ("description", "examples", "example",
// "default", "title", "$comment", "markdownDescription") at any depth; the names of the members
// of a "properties" object are kept whatever they are.
Json strip(const Json& value);

// The tool's app, or nothing for the agent's own tools.
std::optional<std::string> app(const ToolSpec& tool);

}  // namespace ToolFit

}  // namespace tovin
