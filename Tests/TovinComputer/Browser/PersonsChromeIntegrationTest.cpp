#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinPlatform/Paths/AppPaths.h"

#include "Support/Chromium.h"
#include "Support/LoopbackServer.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The whole chain: the app's link, the bridge program Chromium starts from the host manifest, the
// Tovin extension, and a tab of the browser driven by a page engine.
TEST(PersonsChromeIntegrationTest, DrivesATabThroughTheBridgeAndTheExtension) {
    ASSERT_TRUE(ChromeExtension::chromeApp()) << "no chromium desktop entry";
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::notSetUp);
    ChromeExtension::setUp(fs::path(TOVIN_BRIDGE_PROGRAM));
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::waiting);
    fs::create_directories(ChromeBridge::socketPath().parent_path());

    test::Chromium chromium(ChromeExtension::chromeApp()->userData,
                            {std::string("--load-extension=") + TOVIN_EXTENSION_FOLDER});
    auto status = ChromeExtension::status();
    for (int i = 0; i < 300 && status != ChromeExtension::Status::connected; ++i) {
        std::this_thread::sleep_for(100ms);
        status = ChromeExtension::status();
    }
    ASSERT_EQ(status, ChromeExtension::Status::connected);

    test::LoopbackServer server;
    test::LoopbackReply page = test::LoopbackReply::text(
        "<!doctype html><title>Chrome tab</title>"
        "<button onclick=\"document.title='Pressed'\">Press</button>");
    page.contentType = "text/html; charset=utf-8";
    server.reply("GET", "/tab.html", page);

    auto link = ChromeBridge::connect(ChromeBridge::socketPath());
    auto engine = FastBrowser::inChrome(link, {});
    engine->navigate(*Url::parse(server.url("/tab.html")), {});
    BrowsePage seen = engine->observe({});
    EXPECT_EQ(seen.title, "Chrome tab");
    const BrowseControl* press = nullptr;
    for (const auto& control : seen.controls) {
        if (control.kind == BrowseControl::Kind::click && control.label == "Press") {
            press = &control;
        }
    }
    ASSERT_TRUE(press);
    engine->perform(*press, seen, std::nullopt, {});
    for (int i = 0; i < 100 && seen.title != "Pressed"; ++i) {
        std::this_thread::sleep_for(50ms);
        seen = engine->observe({});
    }
    EXPECT_EQ(seen.title, "Pressed");
    const auto picture = engine->screenshot({});
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->empty());
    // The status check leaves the link alone.
    EXPECT_EQ(ChromeExtension::status(), ChromeExtension::Status::connected);
    EXPECT_FALSE(link->isClosed());
    engine->close();
    EXPECT_TRUE(engine->isClosed());

    // A tab the person closes in the browser is closed for its engine, without a command of ours.
    auto second = FastBrowser::inChrome(link, {});
    second->navigate(*Url::parse(server.url("/tab.html?second")), {});
    auto browser = DevToolsConnection::make(chromium.endpoint());
    browser->start();
    const auto targets =
        nlohmann::json::parse(browser->call("Target.getTargets", "{}", std::nullopt, 5s, {}));
    for (const auto& target : targets["targetInfos"]) {
        if (target.value("url", "").find("second") != std::string::npos) {
            browser->call("Target.closeTarget",
                          nlohmann::json{{"targetId", target["targetId"]}}.dump(), std::nullopt, 5s,
                          {});
        }
    }
    for (int i = 0; i < 100 && !second->isClosed(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(second->isClosed());
    browser->close();
    link->shutdown();
}

}  // namespace
}  // namespace tovin
