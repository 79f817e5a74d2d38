#include "TovinPlatform/Desktop/GnomeShortcuts.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(GnomeShortcutsTest, ChordsAreSpelledAsGnomesSettingsSpellThem) {
    const struct {
        const char* chord;
        const char* accelerator;
    } cases[] = {
        {"Alt+Space", "<Alt>space"},
        {"Ctrl+Alt+Space", "<Control><Alt>space"},
        {"Shift+Alt+Space", "<Shift><Alt>space"},
        {"Shift+Super+K", "<Shift><Super>k"},
        {"Ctrl++", "<Control>+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GnomeShortcuts::accelerator(c.chord), c.accelerator) << c.chord;
    }
}

TEST(GnomeShortcutsTest, OnlyAGnomeSessionKeepsGnomesShortcuts) {
    const DesktopEntries::Environment kde = [](const std::string& name) {
        return name == "XDG_CURRENT_DESKTOP" ? std::optional<std::string>("KDE") : std::nullopt;
    };
    EXPECT_FALSE(GnomeShortcuts::available(kde));
    const DesktopEntries::Environment none = [](const std::string&) {
        return std::optional<std::string>();
    };
    EXPECT_FALSE(GnomeShortcuts::available(none));
}

}  // namespace
}  // namespace tovin
