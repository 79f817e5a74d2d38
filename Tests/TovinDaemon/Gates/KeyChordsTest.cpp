#include "TovinDaemon/Gates/KeyChords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Support/FakeKeyBindings.h"
#include "TovinDaemon/Gates/AppPolicy.h"
#include "TovinDaemon/Gates/Gatekeeper.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

// A chord pressed in the agent's browser, and the same chord sent into a desktop app.
GateDecision browserKey(const std::string& chord) {
    return Gatekeeper({}).decide(ComputerAction::key(chord), ActionContext{});
}

GateDecision appKeys(const Json& keys) {
    ConnectorCall call;
    call.connector = std::string(AppPolicy::connector);
    call.tool = "press_keys_in_app";
    call.arguments = Json{{"app", "org.gnome.TextEditor"}, {"keys", keys}}.dump();
    return Gatekeeper::appDecision(call);
}

void expectRefused(const GateDecision& decision, const std::string& what) {
    ASSERT_NE(decision.blockReason(), nullptr) << what << ": " << decision.description();
    EXPECT_EQ(*decision.blockReason(), "Tovin doesn\u2019t use Terminal") << what;
}

TEST(KeyChordsTest, EveryDesktopsShippedLaunchersAreRefusedHoweverTheyAreWritten) {
    for (const KeyChords::Desktop& desktop : KeyChords::shipped()) {
        for (const std::string_view chord : desktop.chords) {
            const std::string what = std::string(desktop.name) + " " + std::string(chord);
            expectRefused(browserKey(std::string(chord)), what);
            // As a list of keys, one key per member.
            Json keys = Json::array();
            std::string piece;
            for (const char c : std::string(chord) + "+") {
                if (c == '+') {
                    keys.push_back(piece);
                    piece.clear();
                } else {
                    piece += c;
                }
            }
            expectRefused(appKeys(keys), what + " as a list");
        }
    }
    // The names planners write for the same keys, shift held besides, and "key" for "keys".
    for (const std::string chord :
         {"Ctrl+Alt+T", "cmd+option+t", "control alt t", "ctrl+alt+shift+T", "Alt+F2", "super+R"}) {
        expectRefused(browserKey(chord), chord);
    }
    expectRefused(appKeys(Json::array({"ctrl", "alt", "t"})), "three keys");
    expectRefused(appKeys("[\"alt\",\"F2\"]"), "a list written as text");

    ConnectorCall call;
    call.connector = std::string(AppPolicy::connector);
    call.tool = "press_keys_in_app";
    call.arguments = R"({"app":"org.gnome.TextEditor","key":"ctrl+alt+t"})";
    expectRefused(Gatekeeper::appDecision(call), "under key");

    // Chords that open nothing of the kind stay allowed.
    for (const std::string chord : {"ctrl+t", "alt+f4", "ctrl+shift+t", "t", "F2", "alt+left"}) {
        EXPECT_TRUE(browserKey(chord).isAllow()) << chord;
        EXPECT_TRUE(appKeys(Json::array({chord})).isAllow()) << chord;
    }
}

TEST(KeyChordsTest, ChordsTheDesktopHasSetInGSettingsAreRefusedToo) {
    test::FakeKeyBindings bindings(
        "[org/gnome/desktop/wm/keybindings]\n"
        "panel-run-dialog=['<Super>x']\n"
        "[org/gnome/settings-daemon/plugins/media-keys]\n"
        "custom-keybindings=['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/"
        "custom0/']\n"
        "[org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0]\n"
        "command='kitty'\n"
        "binding='<Primary><Shift>k'\n");
    if (!bindings.ready()) {
        GTEST_SKIP() << "glib-compile-schemas is not installed";
    }
    EXPECT_TRUE(browserKey("super+x").isAllow()) << "before the desktop set it";
    const DesktopKeyBindings::Override desktop(bindings.store());
    expectRefused(browserKey("super+x"), "the run dialog as set");
    expectRefused(appKeys(Json::array({"ctrl", "shift", "k"})), "a custom terminal binding");
    EXPECT_TRUE(appKeys(Json::array({"ctrl", "shift", "j"})).isAllow());
}

TEST(KeyChordsTest, WritesChordsInOneForm) {
    EXPECT_EQ(KeyChords::fromAccelerator("<Primary><Alt>t"), "ctrl+alt+t");
    EXPECT_EQ(KeyChords::fromAccelerator("<Mod1>F2"), "alt+f2");
    EXPECT_EQ(KeyChords::fromAccelerator("<Super><Shift>Return"), "shift+super+return");
    EXPECT_EQ(KeyChords::fromAccelerator("<Control>"), std::nullopt);
    EXPECT_EQ(KeyChords::fromAccelerator("<Mod3>x"), std::nullopt);
    EXPECT_EQ(KeyChords::fromText("T+option+cmd"), "ctrl+alt+t");
    EXPECT_EQ(KeyChords::fromKeys({"ctrl", "shift"}), std::nullopt);
}

}  // namespace
}  // namespace tovin
