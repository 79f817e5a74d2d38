#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "TovinComputer/Browser/ChromeBridge.h"
#include "TovinComputer/Browser/ChromeExtension.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/System/LocalSocket.h"

#include "Support/BridgeBesideTests.h"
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
    const test::BridgeBesideTests bridge{fs::path(TOVIN_BRIDGE_PROGRAM)};
    ChromeExtension::setUp(bridge.program());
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
    link->allowSites([] { return std::vector<std::string>{"127.0.0.1"}; });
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
    const auto targets = nlohmann::json::parse(chromium.call("Target.getTargets", "{}"));
    for (const auto& target : targets["targetInfos"]) {
        if (target.value("url", "").find("second") != std::string::npos) {
            chromium.closePage(target["targetId"]);
        }
    }
    for (int i = 0; i < 100 && !second->isClosed(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(second->isClosed());
    link->shutdown();
}

// A connection to the bridge as the app makes it, its launch key sent, for requests of the test's
// own (the app's own link checks tabs and sites itself; the extension must not rely on that).
UniqueFd bridgeClient() {
    UniqueFd socket = LocalSocket::connect(ChromeBridge::socketPath());
    if (socket) {
        const std::string key = ChromeBridge::keyLine();
        EXPECT_EQ(::send(socket.get(), key.data(), key.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(key.size()));
    }
    return socket;
}

// One line to the bridge socket and the reply with its id.
nlohmann::json bridgeRequest(int fd, nlohmann::json request) {
    static int next = 100;
    request["id"] = ++next;
    const std::string line = request.dump() + "\n";
    EXPECT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(line.size()));
    std::string buffer;
    char chunk[4096];
    while (true) {
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            const auto reply = nlohmann::json::parse(buffer.substr(0, end), nullptr, false);
            buffer.erase(0, end + 1);
            if (reply.is_object() && reply.value("id", 0) == next) {
                return reply;
            }
        }
        pollfd polled{fd, POLLIN, 0};
        if (::poll(&polled, 1, 15000) <= 0) {
            ADD_FAILURE() << "no reply to " << request.dump();
            return nlohmann::json::object();
        }
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ADD_FAILURE() << "the bridge closed";
            return nlohmann::json::object();
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// The person's Chrome as the extension's tests use it: Chromium with the Tovin extension loaded,
// its bridge beside this test program (in the app's place), connected.
class ChromeWithExtension : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ChromeExtension::chromeApp()) << "no chromium desktop entry";
        ChromeExtension::setUp(bridge_.program());
        fs::create_directories(ChromeBridge::socketPath().parent_path());
        chromium_.emplace(
            ChromeExtension::chromeApp()->userData,
            std::vector<std::string>{std::string("--load-extension=") + TOVIN_EXTENSION_FOLDER});
        auto status = ChromeExtension::status();
        for (int i = 0; i < 300 && status != ChromeExtension::Status::connected; ++i) {
            std::this_thread::sleep_for(100ms);
            status = ChromeExtension::status();
        }
        ASSERT_EQ(status, ChromeExtension::Status::connected);
        test::LoopbackReply page =
            test::LoopbackReply::text("<!doctype html><title>Allowed</title>");
        page.contentType = "text/html; charset=utf-8";
        server_.reply("GET", "/allowed.html", page);
        allowedPage_ = server_.url("/allowed.html");
        // The same server under another name is another site.
        otherPage_ = allowedPage_;
        otherPage_.replace(otherPage_.find("127.0.0.1"), 9, "localhost");
    }

    const test::BridgeBesideTests bridge_{fs::path(TOVIN_BRIDGE_PROGRAM)};
    std::optional<test::Chromium> chromium_;
    test::LoopbackServer server_;
    std::string allowedPage_;
    std::string otherPage_;
};

TEST_F(ChromeWithExtension, TheExtensionDrivesOnlyTheTabsItOpened) {
    // The person's own tab, opened outside the extension.
    chromium_->openPage("about:blank#persons");

    UniqueFd socket = bridgeClient();
    ASSERT_TRUE(socket);
    EXPECT_FALSE(bridgeRequest(socket.get(), {{"type", "hello"}}).contains("error"));
    const nlohmann::json opened = bridgeRequest(socket.get(), {{"type", "open"}});
    ASSERT_TRUE(opened["result"]["tab"].is_number_integer()) << opened.dump();
    const int own = opened["result"]["tab"];
    const nlohmann::json evaluate = {
        {"type", "cdp"},
        {"method", "Runtime.evaluate"},
        {"params", {{"expression", "1 + 1"}, {"returnByValue", true}}}};
    nlohmann::json mine = evaluate;
    mine["tab"] = own;
    EXPECT_EQ(bridgeRequest(socket.get(), mine)["result"]["result"]["value"], 2);
    // Every other tab number around it, the person's tab (made just before) among them, is
    // refused for every request.
    for (int tab = std::max(0, own - 10); tab <= own + 3; ++tab) {
        if (tab == own) {
            continue;
        }
        for (nlohmann::json request :
             {evaluate, nlohmann::json{{"type", "focus"}}, nlohmann::json{{"type", "close"}}}) {
            request["tab"] = tab;
            EXPECT_EQ(bridgeRequest(socket.get(), request).value("error", ""),
                      "Not a tab Tovin opened")
                << request.dump();
        }
    }
    const auto targets = nlohmann::json::parse(chromium_->call("Target.getTargets", "{}"));
    bool persons = false;
    for (const auto& target : targets["targetInfos"]) {
        persons = persons || target.value("url", "") == "about:blank#persons";
    }
    EXPECT_TRUE(persons) << "the person's tab was closed";
}

// Whatever reaches the bridge, the extension itself holds every tab to the sites the app sent it:
// it opens no other address, navigates nowhere else, and neither reads nor drives a tab that went
// elsewhere on its own.
TEST_F(ChromeWithExtension, TheExtensionUsesOnlyTheAllowedSites) {
    const std::string& allowedPage = allowedPage_;
    const std::string& otherPage = otherPage_;

    UniqueFd socket = bridgeClient();
    ASSERT_TRUE(socket);
    const std::string refused = "Not a site the person allowed";
    EXPECT_EQ(
        bridgeRequest(socket.get(), {{"type", "open"}, {"url", allowedPage}}).value("error", ""),
        refused)
        << "no site is allowed before the app sent its list";
    ASSERT_FALSE(bridgeRequest(socket.get(), {{"type", "sites"}, {"sites", {"127.0.0.1"}}})
                     .contains("error"));
    EXPECT_EQ(
        bridgeRequest(socket.get(), {{"type", "open"}, {"url", otherPage}}).value("error", ""),
        refused);
    const nlohmann::json opened =
        bridgeRequest(socket.get(), {{"type", "open"}, {"url", allowedPage}});
    ASSERT_TRUE(opened["result"]["tab"].is_number_integer()) << opened.dump();
    const int tab = opened["result"]["tab"];
    const auto cdp = [&](const std::string& method, nlohmann::json params) {
        return bridgeRequest(
            socket.get(),
            {{"type", "cdp"}, {"tab", tab}, {"method", method}, {"params", std::move(params)}});
    };
    const nlohmann::json title =
        cdp("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}});
    EXPECT_EQ(title["result"]["result"]["value"], "Allowed") << title.dump();
    EXPECT_EQ(cdp("Page.navigate", {{"url", otherPage}}).value("error", ""), refused);

    // The page leaves for another site by itself: from then on the tab is neither read nor driven.
    cdp("Runtime.evaluate",
        {{"expression", "location.href = " + nlohmann::json(otherPage).dump()}});
    std::string answer;
    for (int i = 0; i < 100 && answer != refused; ++i) {
        std::this_thread::sleep_for(50ms);
        answer = cdp("Runtime.evaluate", {{"expression", "document.title"}}).value("error", "");
    }
    EXPECT_EQ(answer, refused);
    EXPECT_EQ(cdp("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", "a"}}).value("error", ""),
              refused);
    // Leaving for an allowed page is still possible.
    EXPECT_FALSE(cdp("Page.navigate", {{"url", allowedPage}}).contains("error"));
}

// Whatever the app's connection asks, no DevTools command reaches past the allowed sites: not
// another site's cookies or storage, nor a tab of it, nor other tabs. And another program of this
// user, though it reads the app's key, never reaches the extension to allow a site of its own.
TEST_F(ChromeWithExtension, NothingReachesPastTheAllowedSites) {
    const std::string& allowedPage = allowedPage_;
    const std::string& otherPage = otherPage_;
    const std::string otherOrigin = otherPage.substr(0, otherPage.find('/', 8));
    // The other site's signed-in session, as the person's browser holds it.
    chromium_->call("Storage.setCookies", nlohmann::json{{"cookies",
                                                          {{{"name", "session"},
                                                            {"value", "bank-session-secret"},
                                                            {"url", otherPage},
                                                            {"httpOnly", true}}}}}
                                              .dump());

    const std::string key = ChromeBridge::keyLine();
    const auto other = [&] {
        // Closed by the bridge at once, before anything it sent reached the browser.
        const std::string script =
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.connect(sys.argv[1])\n"
            "try:\n"
            "    s.sendall((sys.argv[2] + "
            "'{\"id\":1,\"type\":\"sites\",\"sites\":[\"localhost\"]}\\n')"
            ".encode())\n"
            "except (BrokenPipeError, ConnectionResetError):\n"
            "    sys.exit(0)\n"  // closed before it had sent it all
            "s.settimeout(10)\n"
            "try:\n"
            "    sys.exit(0 if s.recv(1) == b'' else 1)\n"
            "except socket.timeout:\n"
            "    sys.exit(1)\n"
            "except ConnectionResetError:\n"
            "    sys.exit(0)\n";
        ChildProcess::Options options;
        options.executable = "/usr/bin/python3";
        options.arguments = {"-c", script, ChromeBridge::socketPath().string(), key};
        return ChildProcess(std::move(options)).wait().succeeded();
    };
    EXPECT_TRUE(other()) << "before the app";
    UniqueFd socket = bridgeClient();
    ASSERT_TRUE(socket);
    ASSERT_FALSE(bridgeRequest(socket.get(), {{"type", "sites"}, {"sites", {"127.0.0.1"}}})
                     .contains("error"));
    EXPECT_TRUE(other()) << "while the app is connected";
    const std::string site = "Not a site the person allowed";
    const std::string command = "Not a command Tovin may send";
    EXPECT_EQ(
        bridgeRequest(socket.get(), {{"type", "open"}, {"url", otherPage}}).value("error", ""),
        site)
        << "the other program's list was taken";
    const nlohmann::json opened =
        bridgeRequest(socket.get(), {{"type", "open"}, {"url", allowedPage}});
    ASSERT_TRUE(opened["result"]["tab"].is_number_integer()) << opened.dump();
    const int tab = opened["result"]["tab"];
    const std::pair<nlohmann::json, std::string> refused[] = {
        {{{"method", "Network.getAllCookies"}}, command},
        {{{"method", "Storage.getCookies"}}, command},
        {{{"method", "Network.clearBrowserCookies"}}, command},
        {{{"method", "Target.getTargets"}}, command},
        {{{"method", "Target.createTarget"}, {"params", {{"url", otherPage}}}}, site},
        {{{"method", "Network.getCookies"}}, site},
        {{{"method", "Network.getCookies"}, {"params", {{"urls", {allowedPage, otherPage}}}}},
         site},
        {{{"method", "Network.setCookie"},
          {"params", {{"name", "n"}, {"value", "v"}, {"url", otherPage}}}},
         site},
        {{{"method", "Network.deleteCookies"},
          {"params", {{"name", "session"}, {"domain", "localhost"}}}},
         site},
        {{{"method", "DOMStorage.getDOMStorageItems"},
          {"params", {{"storageId", {{"securityOrigin", otherOrigin}, {"isLocalStorage", true}}}}}},
         site},
        {{{"method", "Storage.clearDataForOrigin"},
          {"params", {{"origin", otherOrigin}, {"storageTypes", "all"}}}},
         site},
    };
    for (const auto& [asked, error] : refused) {
        nlohmann::json request = asked;
        request["type"] = "cdp";
        request["tab"] = tab;
        const nlohmann::json reply = bridgeRequest(socket.get(), request);
        EXPECT_EQ(reply.value("error", ""), error) << request.dump() << " " << reply.dump();
        EXPECT_EQ(reply.dump().find("bank-session-secret"), std::string::npos);
    }
    // The allowed site's own cookies are the tab's to read.
    const nlohmann::json own = bridgeRequest(socket.get(), {{"type", "cdp"},
                                                            {"tab", tab},
                                                            {"method", "Network.getCookies"},
                                                            {"params", {{"urls", {allowedPage}}}}});
    EXPECT_TRUE(own["result"]["cookies"].is_array()) << own.dump();

    // Nothing of it happened in the browser: the session is still there, and no tab went to the
    // other site.
    const auto cookies = nlohmann::json::parse(chromium_->call("Storage.getCookies", "{}"));
    bool session = false;
    for (const auto& cookie : cookies["cookies"]) {
        session = session || cookie.value("name", "") == "session";
    }
    EXPECT_TRUE(session);
    const auto targets = nlohmann::json::parse(chromium_->call("Target.getTargets", "{}"));
    for (const auto& target : targets["targetInfos"]) {
        EXPECT_EQ(target.value("url", "").find("localhost"), std::string::npos) << target.dump();
    }
}

}  // namespace
}  // namespace tovin
