#include "TovinPlatform/Desktop/DesktopAppearance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Each test runs in its own process (GSettings reads its schemas once per process): only the
// desktop interface schema is installed, in memory, and the accessibility one is missing.
class DesktopAppearanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path system = "/usr/share/glib-2.0/schemas";
        for (const char* file :
             {"org.gnome.desktop.interface.gschema.xml", "org.gnome.desktop.enums.xml"}) {
            if (!fs::exists(system / file)) {
                GTEST_SKIP() << "the desktop schemas are not installed";
            }
            fs::copy_file(system / file, schemas / file);
        }
        const std::string compile = "glib-compile-schemas '" + schemas.path().string() + "'";
        ASSERT_EQ(std::system(compile.c_str()), 0);
        setenv("GSETTINGS_SCHEMA_DIR", schemas.path().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("XDG_DATA_DIRS", schemas.path().c_str(), 1);
    }

    static void runMainContext() {
        while (g_main_context_iteration(nullptr, FALSE) != 0) {
        }
    }

    // Runs the main context until `done` holds, for at most ten seconds (GSettings may deliver a
    // change a few iterations later on a busy machine).
    template <class Predicate>
    static bool runMainContextUntil(Predicate done) {
        bool late = false;
        const guint timeout = g_timeout_add_seconds(
            10,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &late);
        while (!done() && !late) {
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!late) {
            g_source_remove(timeout);
        }
        return done();
    }

    test::TempDir schemas;
};

TEST_F(DesktopAppearanceTest, FollowsTheDesktopSettingsLiveAndLeavesMissingOnesAtTheirDefault) {
    auto appearance = makeDesktopSettingsAppearance();
    EXPECT_EQ(appearance->current(), Appearance{});

    std::vector<Appearance> told;
    auto token = appearance->observe([&](const Appearance& now) { told.push_back(now); });
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(settings, "color-scheme", "prefer-dark");
    ASSERT_TRUE(runMainContextUntil([&] { return told.size() == 1; }));
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    ASSERT_TRUE(runMainContextUntil([&] { return told.size() == 2; }));
    // Another key of the schema changes nothing we follow: nobody is told.
    g_settings_set_string(settings, "gtk-theme", "HighContrast");
    runMainContext();
    g_object_unref(settings);

    const Appearance dark{true, false, false};
    const Appearance darkAndStill{true, true, false};
    EXPECT_EQ(told, (std::vector<Appearance>{dark, darkAndStill}));
    EXPECT_EQ(appearance->current(), darkAndStill);
}

// The app reads the settings on a thread of its own while Qt starts: the changes still come on the
// thread that runs the main context (Qt's loop on the main thread), never the one that read them.
TEST_F(DesktopAppearanceTest, ReadOnAnotherThreadItTellsChangesWhereTheMainContextRuns) {
    auto appearance =
        std::async(std::launch::async, [] { return makeDesktopSettingsAppearance(); }).get();
    std::vector<std::thread::id> toldOn;
    auto token = appearance->observe(
        [&](const Appearance&) { toldOn.push_back(std::this_thread::get_id()); });
    // The settings kept in memory are the process's: an earlier test may have left them dark.
    const bool wasDark = appearance->current().dark;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(settings, "color-scheme", wasDark ? "default" : "prefer-dark");
    ASSERT_TRUE(runMainContextUntil([&] { return toldOn.size() == 1; }));
    g_object_unref(settings);
    EXPECT_EQ(toldOn.front(), std::this_thread::get_id());
    EXPECT_EQ(appearance->current().dark, !wasDark);
}

}  // namespace
}  // namespace tovin
