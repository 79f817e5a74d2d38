#include "TovinComputer/Browser/ChromeBridge.h"

#include "TovinComputer/Browser/FastBrowser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Concurrency/ManualClock.h"

#include "Support/FakeBridgeSocket.h"
#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::FakeBridgeSocket;
using BridgeFailure = ChromeBridge::Failure;

// The failure a call throws, or nothing.
template <class Call>
std::optional<BridgeFailure> bridgeFailureOf(Call&& call) {
    try {
        call();
    } catch (const BridgeFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Unix socket paths are short: a private folder directly in /tmp.
class BridgeFolder {
  public:
    BridgeFolder() {
        std::string name = "/tmp/tovin-bridge-XXXXXX";
        path_ = ::mkdtemp(name.data());
    }
    ~BridgeFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class ChromeBridgeTest : public ::testing::Test {
  protected:
    BridgeFolder folder;
    FakeBridgeSocket fake{folder.path() / "chrome.sock"};
    ManualClock clock;
};

TEST_F(ChromeBridgeTest, ConnectsWithAHandshakeOnlyToPathsThatFit) {
    const std::string base = folder.path().string() + "/";
    const fs::path fits = base + std::string(103 - base.size(), 'a');
    const fs::path tooLong = base + std::string(104 - base.size(), 'b');
    FakeBridgeSocket longest(fits);
    auto link = ChromeBridge::connect(fits, clock);
    EXPECT_EQ(longest.received().at(0), (nlohmann::json{{"id", 1}, {"type", "hello"}}));
    EXPECT_EQ(link->openTab(std::nullopt), 12);
    EXPECT_EQ(longest.received().back(), (nlohmann::json{{"id", 3}, {"type", "open"}}));
    EXPECT_EQ(bridgeFailureOf([&] { ChromeBridge::connect(tooLong, clock); }),
              BridgeFailure::notRunning());
    EXPECT_EQ(bridgeFailureOf([&] { ChromeBridge::connect(base + "nobody", clock); }),
              BridgeFailure::notRunning());
}

TEST_F(ChromeBridgeTest, ASilentBridgeIsNotRunningAfterTwoSeconds) {
    fake.setScript(FakeBridgeSocket::silent());
    auto connecting = std::async(std::launch::async, [&] {
        return bridgeFailureOf([&] { ChromeBridge::connect(fake.path(), clock); });
    });
    ASSERT_TRUE(fake.waitForRequests(1));
    clock.waitForSleepers(1);
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(connecting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(connecting.get(), BridgeFailure::notRunning());
    EXPECT_TRUE(fake.waitForHangUp());
}

struct ReplyCase {
    std::string name;
    std::string reply;  // "ID" stands for the request's id
    std::optional<std::string> result;
    std::optional<BridgeFailure> failure;
};

TEST_F(ChromeBridgeTest, ReadsRepliesAsTheExtensionWritesThem) {
    const std::vector<ReplyCase> cases = {
        {"no result", R"({"id":ID})", "{}", std::nullopt},
        {"bare string", R"({"id":ID,"result":"text"})", "{}", std::nullopt},
        {"bare number", R"({"id":ID,"result":7})", "{}", std::nullopt},
        {"object", R"({"id":ID,"result":{"a":[1]}})", R"({"a":[1]})", std::nullopt},
        {"text error", R"({"id":ID,"error":"boom"})", std::nullopt, BridgeFailure::failed("boom")},
        {"error object", R"({"id":ID,"error":{"code":1},"result":{}})", "{}", std::nullopt},
    };
    auto link = ChromeBridge::connect(fake.path(), clock);
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setScript([&](const nlohmann::json& request) -> std::vector<std::string> {
            std::string line = c.reply;
            line.replace(line.find("ID"), 2, std::to_string(request["id"].get<int>()));
            return {"not json", "[1]", R"({"id":999,"result":{}})", line};
        });
        std::optional<std::string> result;
        const auto failure = bridgeFailureOf([&] {
            result = link->request(nlohmann::json{{"type", "x"}}, std::chrono::seconds(5));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(failure, c.failure);
    }
}

TEST_F(ChromeBridgeTest, KeepsTrackOfItsTabs) {
    auto link = ChromeBridge::connect(fake.path(), clock);
    EXPECT_EQ(link->openTab("https://example.com/"), 12);
    EXPECT_EQ(fake.received().back()["url"], "https://example.com/");
    EXPECT_TRUE(link->isOpen("12"));
    EXPECT_TRUE(link->isOpen("+12"));
    EXPECT_FALSE(link->isOpen("12 "));
    EXPECT_FALSE(link->isOpen(std::nullopt));
    EXPECT_EQ(
        link->call("Runtime.evaluate", R"({"expression":"1"})", "12", std::chrono::seconds(5), {}),
        "{}");
    EXPECT_EQ(fake.received().back(), (nlohmann::json{{"id", 4},
                                                      {"type", "cdp"},
                                                      {"tab", 12},
                                                      {"method", "Runtime.evaluate"},
                                                      {"params", {{"expression", "1"}}}}));

    // An event naming the tab forgets it, and is no reply even with an id; two lines in one read.
    fake.setScript([&](const nlohmann::json& request) -> std::vector<std::string> {
        const int id = request["id"].get<int>();
        return {R"({"event":"closed","tab":12,"id":)" + std::to_string(id) + "}\n" + R"({"id":)" +
                std::to_string(id) + R"(,"result":{"late":true}})"};
    });
    EXPECT_EQ(link->request(nlohmann::json{{"type", "x"}}, std::chrono::seconds(5)),
              R"({"late":true})");
    EXPECT_FALSE(link->isOpen("12"));
    const std::size_t sent = fake.received().size();
    EXPECT_EQ(bridgeFailureOf(
                  [&] { link->call("Page.reload", "{}", "12", std::chrono::seconds(5), {}); }),
              BridgeFailure::closed());
    link->close("12");
    EXPECT_EQ(fake.received().size(), sent);
}

TEST_F(ChromeBridgeTest, LateRepliesAreDroppedAndAClosedBridgeFailsEveryWaitingRequest) {
    auto link = ChromeBridge::connect(fake.path(), clock);
    fake.setScript(FakeBridgeSocket::silent());
    auto waiting = std::async(std::launch::async, [&] {
        return bridgeFailureOf([&] {
            link->request(nlohmann::json{{"type", "cdp"}, {"method", "Page.navigate"}},
                          std::chrono::seconds(5));
        });
    });
    ASSERT_TRUE(fake.waitForRequests(2));
    clock.waitForSleepers(1);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(waiting.get(), BridgeFailure::timedOut("Page.navigate"));
    fake.send("{\"id\":2,");
    fake.send("\"result\":{}}\n");
    fake.setScript(FakeBridgeSocket::answerAll());
    EXPECT_EQ(link->openTab(std::nullopt), 12);

    fake.setScript(FakeBridgeSocket::silent());
    auto pending = std::async(std::launch::async, [&] {
        return bridgeFailureOf([&] {
            link->request(nlohmann::json{{"type", "x"}}, std::chrono::seconds(5));
        });
    });
    ASSERT_TRUE(fake.waitForRequests(5));
    fake.dropClient();
    EXPECT_EQ(pending.get(), BridgeFailure::closed());
    EXPECT_TRUE(link->isClosed());
    EXPECT_TRUE(link->tabs().empty());
    EXPECT_EQ(bridgeFailureOf([&] { link->openTab(std::nullopt); }), BridgeFailure::closed());
    link->shutdown();
    link->shutdown();
}

// The bridge relays messages of up to 64 MiB, one a line: a longer line ends the link instead of
// filling memory.
TEST_F(ChromeBridgeTest, ALineLongerThanAnyMessageEndsTheLink) {
    auto link = ChromeBridge::connect(fake.path(), clock);
    fake.setScript(FakeBridgeSocket::silent());
    auto pending = std::async(std::launch::async, [&] {
        return bridgeFailureOf([&] {
            link->request(nlohmann::json{{"type", "cdp"}}, std::chrono::seconds(5));
        });
    });
    ASSERT_TRUE(fake.waitForRequests(2));
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i <= 64; ++i) {
        fake.send(piece);
    }
    EXPECT_EQ(pending.get(), BridgeFailure::closed());
    EXPECT_TRUE(link->isClosed());
}

// The extension checks every tab against the sites the person allowed: the link sends them, in the
// form a browser connects to, before it first opens or works in a tab, and again only once they
// changed. A list the extension refuses fails the request it came before.
TEST_F(ChromeBridgeTest, SendsTheAllowedSitesWhenTheyChange) {
    auto link = ChromeBridge::connect(fake.path(), clock);
    std::vector<std::string> allowed = {"Shop.Example", "bücher.example", ""};
    link->allowSites([&] { return allowed; });
    const auto sitesSent = [&] {
        std::vector<nlohmann::json> lists;
        for (const auto& request : fake.received()) {
            if (request["type"] == "sites") {
                lists.push_back(request["sites"]);
            }
        }
        return lists;
    };
    EXPECT_EQ(link->openTab("https://shop.example/"), 12);
    link->call("Runtime.evaluate", "{}", "12", std::chrono::seconds(5), {});
    EXPECT_EQ(sitesSent(),
              (std::vector<nlohmann::json>{{"shop.example", "xn--bcher-kva.example"}}));
    EXPECT_EQ(fake.received()[2]["type"], "open");

    allowed.push_back("mail.example");
    link->call("Runtime.evaluate", "{}", "12", std::chrono::seconds(5), {});
    EXPECT_EQ(sitesSent().size(), 2u);
    EXPECT_EQ(sitesSent().back(),
              (nlohmann::json{"shop.example", "xn--bcher-kva.example", "mail.example"}));

    allowed.push_back("evil.example");
    fake.setScript([](const nlohmann::json& request) -> std::vector<std::string> {
        return {nlohmann::json{{"id", request["id"]}, {"error", "no"}}.dump()};
    });
    const std::size_t before = fake.received().size();
    EXPECT_EQ(bridgeFailureOf([&] { link->openTab(std::nullopt); }), BridgeFailure::failed("no"));
    EXPECT_EQ(fake.received().size(), before + 1) << "no tab is opened after a refused list";
}

TEST_F(ChromeBridgeTest, TheStatusCheckLeavesAnOpenLinkAlone) {
    EXPECT_TRUE(ChromeBridge::isAvailable(fake.path(), clock));
    EXPECT_EQ(fake.connections(), 1u);
    auto link = ChromeBridge::connect(fake.path(), clock);
    EXPECT_EQ(fake.connections(), 2u);
    EXPECT_TRUE(ChromeBridge::isAvailable(fake.path(), clock));
    EXPECT_EQ(fake.connections(), 2u);
    EXPECT_FALSE(link->isClosed());
    link->shutdown();
    EXPECT_FALSE(ChromeBridge::isAvailable(folder.path() / "other.sock", clock));
}

// A transport that counts what is sent through it.
class CountingTransport final : public DevToolsTransport {
  public:
    std::string call(const std::string&, std::string_view, const std::optional<std::string>&,
                     Clock::Duration, std::stop_token) override {
        ++calls;
        return "{}";
    }
    bool isOpen(const std::optional<std::string>&) override { return true; }
    void close(const std::optional<std::string>&) override { ++calls; }
    int calls = 0;
};

TEST_F(ChromeBridgeTest, APageEngineDrivesANewTabOfThePersonsChrome) {
    auto link = ChromeBridge::connect(fake.path(), clock);
    auto engine = FastBrowser::inChrome(link, {}, clock);
    auto sent = fake.received();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1],
              (nlohmann::json{{"id", 2}, {"type", "sites"}, {"sites", nlohmann::json::array()}}));
    EXPECT_EQ(sent[2], (nlohmann::json{{"id", 3}, {"type", "open"}}));
    EXPECT_EQ(sent[3]["type"], "cdp");
    EXPECT_EQ(sent[3]["tab"], 12);
    EXPECT_EQ(sent[3]["method"], "Emulation.setFocusEmulationEnabled");
    engine->bringForward();
    EXPECT_EQ(fake.received().back(), (nlohmann::json{{"id", 5}, {"type", "focus"}, {"tab", 12}}));

    // The person closes the tab: the engine knows without sending anything.
    EXPECT_FALSE(engine->isClosed());
    fake.send(R"({"event":"closed","tab":12})"
              "\n");
    link->request(nlohmann::json{{"type", "hello"}}, std::chrono::seconds(5));
    const std::size_t count = fake.received().size();
    EXPECT_TRUE(engine->isClosed());
    EXPECT_EQ(fake.received().size(), count);

    fake.setScript([](const nlohmann::json& request) -> std::vector<std::string> {
        return {nlohmann::json{{"id", request["id"]}, {"error", "No window"}}.dump()};
    });
    EXPECT_EQ(bridgeFailureOf([&] { FastBrowser::inChrome(link, {}, clock); }),
              BridgeFailure::failed("No window"));

    auto own = std::make_shared<CountingTransport>();
    FastBrowser(own, "PAGE", clock).bringForward();
    EXPECT_EQ(own->calls, 0);
}

}  // namespace
}  // namespace tovin
