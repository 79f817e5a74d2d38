#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "TovinUI/Tokens.h"

namespace tovin {

// The parts of the plugins page, in the sidebar's order.
enum class PluginsPart { all, connected, apps, skills };

// What the page shows for each part. Constant; any thread.
namespace PluginsParts {

inline constexpr std::array<PluginsPart, 4> allCases{PluginsPart::all, PluginsPart::connected,
                                                     PluginsPart::apps, PluginsPart::skills};

// The case's name ("all"), the sidebar row's id.
std::string_view id(PluginsPart part);
// "All Plugins"; a loc() key.
std::string_view title(PluginsPart part);
std::string_view symbol(PluginsPart part);
// The one-line message under the title; a loc() key.
std::string_view summary(PluginsPart part);
AdaptiveColor tile(PluginsPart part);
// The part a launch hook names: none for no text; "connected", "apps" and "skills" in any letter
// case; `all` for every other text.
std::optional<PluginsPart> fromHook(std::optional<std::string_view> hook);

}  // namespace PluginsParts

}  // namespace tovin
