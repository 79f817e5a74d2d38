#include "TovinPlatform/Desktop/DesktopKeyBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/FakeKeyBindings.h"

namespace tovin {
namespace {

// The bindings as the person set them, where the desktops keep them: a changed run-dialog
// binding, the terminal key left at its default, a disabled one, and custom bindings of which
// only the one that starts a terminal counts.
TEST(DesktopKeyBindingsTest, ReadsTheLaunchersTheDesktopHasSet) {
    test::FakeKeyBindings bindings(
        "[org/gnome/desktop/wm/keybindings]\n"
        "panel-run-dialog=['<Super>x']\n"
        "[org/gnome/settings-daemon/plugins/media-keys]\n"
        "custom-keybindings=['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
        "custom0/', '/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/']\n"
        "[org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0]\n"
        "command='/usr/bin/kitty --single-instance'\n"
        "binding='<Primary><Shift>k'\n"
        "[org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1]\n"
        "command='gnome-calculator'\n"
        "binding='<Primary><Shift>j'\n"
        "[org/mate/marco/global-keybindings]\n"
        "run-command-terminal='disabled'\n");
    if (!bindings.ready()) {
        GTEST_SKIP() << "glib-compile-schemas is not installed";
    }
    EXPECT_EQ(DesktopKeyBindings::launchers(bindings.store()),
              (std::vector<std::string>{"<Primary><Alt>t", "<Super>x", "<Primary><Shift>k"}));

    // A store without these schemas reads nothing, and does not end the process.
    EXPECT_TRUE(DesktopKeyBindings::launchers(
                    {bindings.store().keyfile.parent_path() / "none", bindings.store().keyfile})
                    .empty());
}

TEST(DesktopKeyBindingsTest, TellsTerminalsAndRunDialogsByTheProgramACommandStarts) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"x-terminal-emulator", true},
        {"  /usr/bin/gnome-terminal --window", true},
        {"krunner", true},
        {"xfce4-appfinder --collapsed", true},
        {"gnome-calculator", false},
        {"sh -c 'echo terminal'", false},
        {"", false},
    };
    for (const auto& [command, launches] : cases) {
        EXPECT_EQ(DesktopKeyBindings::startsLauncher(command), launches) << command;
    }
}

}  // namespace
}  // namespace tovin
