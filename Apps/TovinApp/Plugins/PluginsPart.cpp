#include "TovinApp/Plugins/PluginsPart.h"

#include <string>

#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin::PluginsParts {

std::string_view id(PluginsPart part) {
    switch (part) {
        case PluginsPart::all:
            return "all";
        case PluginsPart::connected:
            return "connected";
        case PluginsPart::apps:
            return "apps";
        case PluginsPart::skills:
            return "skills";
    }
    return "all";
}

std::string_view title(PluginsPart part) {
    switch (part) {
        case PluginsPart::all:
            return "All Plugins";
        case PluginsPart::connected:
            return "Connected";
        case PluginsPart::apps:
            return "Apps";
        case PluginsPart::skills:
            return "Skills";
    }
    return "All Plugins";
}

std::string_view symbol(PluginsPart part) {
    switch (part) {
        case PluginsPart::all:
            return "square.grid.2x2.fill";
        case PluginsPart::connected:
            return "checkmark.circle.fill";
        case PluginsPart::apps:
            return "puzzlepiece.extension.fill";
        case PluginsPart::skills:
            return "book.fill";
    }
    return "square.grid.2x2.fill";
}

std::string_view summary(PluginsPart part) {
    switch (part) {
        case PluginsPart::all:
            return "Every app and skill. Tovin asks before anything an app would send, buy, "
                   "delete, post or submit.";
        case PluginsPart::connected:
            return "Apps Tovin can use now. Keys stay in your keyring.";
        case PluginsPart::apps:
            return "Connect an app, or add your own.";
        case PluginsPart::skills:
            return "Steps Tovin follows for tasks you do often: yours and the ones that come with "
                   "Tovin.";
    }
    return "";
}

AdaptiveColor tile(PluginsPart part) {
    switch (part) {
        case PluginsPart::all:
            return Palette::tileBlue();
        case PluginsPart::connected:
            return Palette::tileGreen();
        case PluginsPart::apps:
            return Palette::tileOrange();
        case PluginsPart::skills:
            return Palette::tilePurple();
    }
    return Palette::tileBlue();
}

std::optional<PluginsPart> fromHook(std::optional<std::string_view> hook) {
    if (!hook) {
        return std::nullopt;
    }
    const std::string lowered = text::lowercased(*hook);
    for (const PluginsPart part :
         {PluginsPart::connected, PluginsPart::apps, PluginsPart::skills}) {
        if (lowered == id(part)) {
            return part;
        }
    }
    return PluginsPart::all;
}

}  // namespace tovin::PluginsParts
