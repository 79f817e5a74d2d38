#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Support/Chromium.h"
#include "Support/FakeBridgeSocket.h"
#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/ScriptedDecisionEngine.h"
#include "Support/ScriptedInferenceEngine.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinCore/Approvals/ChromeAccess.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Browsing/BrowserLease.h"
#include "TovinDaemon/Browsing/BrowsingComputer.h"
#include "TovinDaemon/Browsing/PersonChrome.h"
#include "TovinDaemon/Browsing/TaskThread.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;
using testing::StartsWith;

// What the bridge program and the extension do for the app, played by a fake socket over a
// headless Chromium: "open" makes a page and attaches a session to it, "cdp" runs the command in
// that page's session, "focus" and "close" are noted (and "close" closes the page).
class ChromeOverChromium {
  public:
    ChromeOverChromium(test::Chromium& chromium, const std::filesystem::path& socket)
        : chromium_(chromium),
          browser_(DevToolsConnection::make(chromium.endpoint())),
          socket_(socket, [this](const nlohmann::json& request) { return answer(request); }) {
        browser_->start();
    }
    ~ChromeOverChromium() { browser_->close(); }

    std::vector<std::string> types() const {
        std::vector<std::string> found;
        for (const nlohmann::json& request : socket_.received()) {
            found.push_back(request.value("type", ""));
        }
        return found;
    }

  private:
    std::vector<std::string> answer(const nlohmann::json& request) {
        nlohmann::json reply{{"id", request.value("id", 0)}, {"result", nlohmann::json::object()}};
        const std::string type = request.value("type", "");
        try {
            if (type == "open") {
                const std::string target = chromium_.openPage();
                const nlohmann::json attached = nlohmann::json::parse(
                    browser_->call("Target.attachToTarget",
                                   nlohmann::json{{"targetId", target}, {"flatten", true}}.dump(),
                                   std::nullopt, 10s, {}));
                std::lock_guard lock(mutex_);
                const int tab = nextTab_++;
                sessions_[tab] = attached["sessionId"].get<std::string>();
                targets_[tab] = target;
                reply["result"] = {{"tab", tab}};
            } else if (type == "cdp") {
                std::string session;
                {
                    std::lock_guard lock(mutex_);
                    session = sessions_.at(request["tab"].get<int>());
                }
                reply["result"] = nlohmann::json::parse(browser_->call(
                    request["method"].get<std::string>(),
                    request.value("params", nlohmann::json::object()).dump(), session, 15s, {}));
            } else if (type == "close") {
                std::string target;
                {
                    std::lock_guard lock(mutex_);
                    target = targets_.at(request["tab"].get<int>());
                }
                chromium_.closePage(target);
            }
        } catch (const std::exception& error) {
            reply.erase("result");
            reply["error"] = error.what();
        }
        return {reply.dump()};
    }

    test::Chromium& chromium_;
    std::shared_ptr<DevToolsConnection> browser_;
    std::mutex mutex_;
    std::map<int, std::string> sessions_;
    std::map<int, std::string> targets_;
    int nextTab_ = 21;
    test::FakeBridgeSocket socket_;
};

class BrowsingComputerIntegrationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir();
        chromium_ = new test::Chromium(folder_->path() / "profile");
    }
    static void TearDownTestSuite() {
        delete chromium_;
        delete folder_;
    }

    BrowsingComputerIntegrationTest() {
        for (const char* name : {"Shop", "ShopCart"}) {
            test::LoopbackReply page = test::LoopbackReply::text(
                test::fixture(std::string("Support/Pages/") + name + ".html"));
            page.contentType = "text/html; charset=utf-8";
            server_.reply("GET", std::string("/") + name + ".html", page);
        }
        // Each of the two jobs: add the lamp to the cart, open the cart, done.
        for (int job = 0; job < 2; ++job) {
            quick_->thenPick("next", "\u201CAdd to cart\u201D", 0.9)
                .thenPick("next", "\u201CCart\u201D", 0.9)
                .thenPick("next", "the goal is reached", 0.9);
        }
    }

    BrowsingComputer::Options options(std::shared_ptr<BrowserTab> tab) {
        return BrowsingComputer::Options{
            .base = nullptr,
            .tab = [tab](std::stop_token) { return tab; },
            .decider = [this] { return std::static_pointer_cast<InferenceEngine>(model_); },
            .quick = [this] { return std::static_pointer_cast<FieldDecisionEngine>(quick_); },
            .pictures = pictures_.path(),
        };
    }

    ComputerAction shopping() const {
        return ComputerAction::browse(BrowseGoal{.goal = "Put the desk lamp in the cart",
                                                 .start = Url::parse(server_.url("/Shop.html"))});
    }

    static void expectResultsPage(const test::TaskThread& task) {
        std::vector<TaskResult> results;
        for (const TaskEvent& event : task.hooks().events()) {
            if (const auto* found = event.as<TaskEvent::Found>()) {
                results = found->results;
            }
        }
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].kind, TaskResult::Kind::link);
        EXPECT_EQ(results[0].title, "Your cart");
        EXPECT_EQ(results[1].title, "Results page.jpg");
        std::ifstream in(results[1].location->filePath(), std::ios::binary);
        const std::string picture(std::istreambuf_iterator<char>(in), {});
        ASSERT_GE(picture.size(), 2u);
        EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8");
    }

    static inline test::TempDir* folder_ = nullptr;
    static inline test::Chromium* chromium_ = nullptr;
    test::LoopbackServer server_;
    test::TempDir pictures_;
    std::shared_ptr<test::ScriptedDecisionEngine> quick_ =
        std::make_shared<test::ScriptedDecisionEngine>();
    // Never asked: the decision engine is sure of every step.
    std::shared_ptr<test::ScriptedInferenceEngine> model_ =
        std::make_shared<test::ScriptedInferenceEngine>();
};

TEST_F(BrowsingComputerIntegrationTest, TwoTasksTakeTurnsInTovinsBrowser) {
    const std::string target = chromium_->openPage();
    std::shared_ptr<FastBrowser> tab = FastBrowser::attach(chromium_->endpoint(), target, {});
    auto lease = std::make_shared<BrowserLease>();
    BrowsingComputer::Options made = options(tab);
    made.lease = lease;
    std::shared_ptr<BrowsingComputer> computer = BrowsingComputer::make(made);

    test::TaskThread first;
    test::TaskThread second;
    std::future<void> one =
        first.post([&](std::stop_token stop) { computer->perform(shopping(), stop); });
    test::waitUntil([&] { return lease->holds(first.id()); });
    std::future<void> two =
        second.post([&](std::stop_token stop) { computer->perform(shopping(), stop); });
    one.get();
    test::waitUntil([&] { return !second.hooks().events().empty(); });
    const std::vector<TaskEvent> told = second.hooks().events();
    ASSERT_NE(told[0].as<TaskEvent::Status>(), nullptr);
    EXPECT_EQ(told[0].as<TaskEvent::Status>()->text, "Waiting for Tovin\u2019s browser");
    lease->release(first.id());
    two.get();

    for (test::TaskThread* task : {&first, &second}) {
        expectResultsPage(*task);
        task->post([&](std::stop_token) {
                EXPECT_THAT(computer->lastReport().value_or(""), StartsWith("Finished"));
            })
            .get();
    }
    tab->close();
    chromium_->closePage(target);
}

TEST_F(BrowsingComputerIntegrationTest, JobsInThePersonsChromeAskOncePerSite) {
    UserDefaults& defaults = *UserDefaults::standard();
    ChromeAccess::setEnabled(true, defaults);
    ChromeAccess::setSites({}, defaults);
    test::TempDir sockets;
    ChromeOverChromium peer(*chromium_, sockets.path() / "chrome.sock");
    auto chrome = std::make_shared<PersonChrome>(
        PersonChrome::Options{.socket = sockets.path() / "chrome.sock", .attempts = 0});
    BrowsingComputer::Options made = options(nullptr);
    made.chrome = chrome;
    std::shared_ptr<BrowsingComputer> computer = BrowsingComputer::make(made);

    test::TaskThread first;
    test::TaskThread second;
    first.post([&](std::stop_token stop) { computer->perform(shopping(), stop); }).get();
    ASSERT_EQ(first.hooks().asked().size(), 1u);
    EXPECT_EQ(first.hooks().asked()[0].summary, "Use your Chrome on 127.0.0.1");
    EXPECT_EQ(ChromeAccess::sites(defaults), std::vector<std::string>{"127.0.0.1"});
    second.post([&](std::stop_token stop) { computer->perform(shopping(), stop); }).get();
    EXPECT_TRUE(second.hooks().asked().empty());

    for (test::TaskThread* task : {&first, &second}) {
        expectResultsPage(*task);
        task->post([&](std::stop_token) {
                EXPECT_THAT(computer->lastReport().value_or(""),
                            StartsWith("In the person's own Chrome, signed in as them. Finished"));
            })
            .get();
    }
    EXPECT_TRUE(computer->bringForward(first.id()));
    EXPECT_EQ(peer.types().back(), "focus");
    chrome->closeTab(first.id());
    chrome->closeTab(second.id());
    EXPECT_EQ(peer.types().back(), "close");
    ChromeAccess::setSites({}, defaults);
}

}  // namespace
}  // namespace tovin
