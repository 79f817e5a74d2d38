// The set-up and its watch against a real Chromium: the manifest and page written by the set-up,
// the extension loaded from the folder the build copied beside the programs, and the bridge
// program Chromium starts for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Support/BridgeBesideTests.h"
#include "Support/Chromium.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Browser/ChromeSetupModel.h"
#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Status = ChromeExtension::Status;

TEST(ChromeWatchIntegrationTest, TheWatchSeesTheLoadedExtensionAndSwitchesBrowsingToChrome) {
    ASSERT_TRUE(ChromeExtension::chromeApp()) << "no chromium desktop entry";
    ASSERT_TRUE(fs::is_regular_file(fs::path(TOVIN_EXTENSION_COPY) / "manifest.json"));
    // The set-up's page goes to a stand-in of the person's browser that only notes it.
    test::TempDir programs;
    const fs::path noted = programs / "opened";
    files::writeAtomically(programs / ChromeExtension::chromeApp()->desktopId,
                           "#!/bin/sh\necho \"$@\" > '" + noted.string() + "'\n", 0700);
    const std::string savedPath = std::getenv("PATH");
    ::setenv("PATH", (programs.path().string() + ":" + savedPath).c_str(), 1);
    fs::create_directories(ChromeBridge::socketPath().parent_path());

    auto main = std::make_shared<test::ManualExecutor>();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    ChromeSetupModel::Services services;
    services.main = main;
    services.defaults = defaults;
    services.worker = [](std::function<void()> job) { job(); };
    const test::BridgeBesideTests bridge{fs::path(TOVIN_BRIDGE_PROGRAM)};
    services.setUp = [&bridge] {
        ChromeExtension::setUpAndShow(bridge.program(), fs::path(TOVIN_EXTENSION_COPY));
    };
    ChromeSetupModel model(std::move(services));
    model.setEnabled(false);  // "Tovin’s own browser"
    model.setUp();
    main->runReady();
    EXPECT_FALSE(model.problem());
    EXPECT_EQ(model.status(), Status::waiting);
    EXPECT_TRUE(model.isWatching());

    test::Chromium chromium(ChromeExtension::chromeApp()->userData,
                            {std::string("--load-extension=") + TOVIN_EXTENSION_COPY});
    // The watch's clock runs fast: each real fifth of a second is one of its pauses, so its
    // attempts last half a minute, time for a browser starting on a busy machine.
    for (int i = 0; i < 300 && model.isWatching(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        main->advance(ChromeSetupModel::watchPause);
    }
    EXPECT_EQ(model.status(), Status::connected);
    EXPECT_TRUE(model.enabled());
    EXPECT_EQ(defaults->get("tovin.chrome.enabled"), true);
    EXPECT_FALSE(model.isWatching());
    ::setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
}  // namespace tovin
