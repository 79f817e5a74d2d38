#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Support/FakeDevToolsServer.h"
#include "Support/PauseRecordingClock.h"
#include "Support/ScriptedDriver.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Driver/DriverError.h"
#include "TovinCore/Actions/ActionTarget.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

DriverReply structured(const nlohmann::json& value) {
    DriverReply reply;
    reply.structured = value.dump();
    return reply;
}

nlohmann::json window(int pid, int id, double width, double height, const std::string& title) {
    return {{"pid", pid},
            {"window_id", id},
            {"title", title},
            {"bounds", {{"width", width}, {"height", height}}}};
}

nlohmann::json binding(const nlohmann::json& tabs, const nlohmann::json& quality = "exact",
                       bool mutation = true) {
    nlohmann::json reply{{"mutation_allowed", mutation}, {"target_id", "T"}, {"tabs", tabs}};
    if (!quality.is_null()) {
        reply["binding_quality"] = quality;
    }
    return reply;
}

class AgentComputerBrowserTest : public ::testing::Test {
  protected:
    AgentComputerBrowserTest() {
        driver_->reply("browser_prepare", structured({{"prepared_pid", 42}}))
            .reply("list_windows", structured({{"windows", {window(42, 7, 800, 600, "Tab")}}}))
            .reply("get_browser_state", structured(binding({{{"tab_id", "A"}, {"active", false}},
                                                            {{"tab_id", "B"}, {"active", true}}})));
    }

    AgentComputer& computer(bool marked = true, bool fresh = false) {
        if (marked) {
            fs::create_directories(AgentComputer::profileFolder("tovin"));
            files::writeAtomically(
                AgentComputer::profileFolder("tovin") / AgentComputer::profileMarker, "{}");
        }
        AgentComputer::Options options;
        options.freshProfile = fresh;
        options.downloads = home_.path() / "Downloads";
        options.makeDriver = [this] { return driver_; };
        options.endProcess = [this](int pid) {
            ended_.push_back(pid);
            return stillRunning_;
        };
        options.leftoverBrowsers = [this](const std::string&) { return leftovers_; };
        options.clock = &clock_;
        options.defaultBrowser = [this] { return defaultBrowser_; };
        options.startProgram = [this](const fs::path& executable,
                                      const std::vector<std::string>& arguments, const fs::path&) {
            started_.emplace_back(executable, arguments);
            return AgentComputer::StartedBrowser{77, nullptr};
        };
        options.lister = [this] {
            ++listings_;
            return processes_;
        };
        computer_.emplace(std::move(options));
        return *computer_;
    }

    std::vector<std::string> tools() const {
        std::vector<std::string> names;
        for (const auto& call : driver_->calls()) {
            names.push_back(call.tool);
        }
        return names;
    }
    nlohmann::json lastArguments(const std::string& tool) const {
        nlohmann::json found;
        for (const auto& call : driver_->calls()) {
            if (call.tool == tool) {
                found = nlohmann::json::parse(call.arguments);
            }
        }
        return found;
    }

    template <class F>
    static DriverError driverErrorOf(F&& action) {
        try {
            action();
        } catch (const DriverError& error) {
            return error;
        }
        ADD_FAILURE() << "no DriverError";
        return DriverError::closed();
    }

    test::TempDir home_;
    AppPaths::Override paths_{AppPaths::underHome(home_.path())};
    std::shared_ptr<test::ScriptedDriver> driver_ = std::make_shared<test::ScriptedDriver>();
    test::PauseRecordingClock clock_;
    std::vector<int> ended_;
    bool stillRunning_ = false;  // what ending a browser finds
    std::vector<int> leftovers_;
    std::optional<DefaultBrowser> defaultBrowser_;
    std::vector<std::pair<fs::path, std::vector<std::string>>> started_;
    int listings_ = 0;
    std::vector<AgentComputer::Process> processes_;
    std::optional<AgentComputer> computer_;
};

TEST_F(AgentComputerBrowserTest, BindsOnlyAnExactMutableBindingWithATab) {
    struct Case {
        nlohmann::json reply;
        std::optional<std::string> tab;  // none: "Couldn’t connect to the browser"
    };
    const nlohmann::json active = {{{"tab_id", "A"}, {"active", false}},
                                   {{"tab_id", "B"}, {"active", true}}};
    const nlohmann::json noneActive = {{{"tab_id", "A"}}, {{"tab_id", "B"}, {"active", false}}};
    const std::vector<Case> cases{
        {binding(active), "B"},
        {binding(noneActive), "A"},
        {binding(active, "approximate"), std::nullopt},
        {binding(active, nullptr), std::nullopt},
        {binding(active, "exact", false), std::nullopt},
        {binding(nlohmann::json::array()), std::nullopt},
        {{{"binding_quality", "exact"}, {"mutation_allowed", true}, {"tabs", active}},
         std::nullopt},
    };
    for (const auto& [reply, tab] : cases) {
        driver_ = std::make_shared<test::ScriptedDriver>();
        driver_->reply("browser_prepare", structured({{"prepared_pid", 42}}))
            .reply("list_windows", structured({{"windows", {window(42, 7, 800, 600, "Tab")}}}))
            .reply("get_browser_state", structured(reply));
        AgentComputer& agent = computer();
        if (tab) {
            const AgentComputer::Bound bound = agent.ready({});
            EXPECT_EQ(bound.target, "T");
            EXPECT_EQ(bound.tab, *tab) << reply;
            EXPECT_EQ(lastArguments("get_browser_state"),
                      (nlohmann::json{{"session", "tovin"}, {"pid", 42}, {"window_id", 7}}));
            // Bound: no more calls, even for a browser that has gone since.
            const std::size_t calls = driver_->calls().size();
            EXPECT_EQ(agent.ready({}).tab, *tab);
            EXPECT_EQ(driver_->calls().size(), calls);
        } else {
            EXPECT_EQ(driverErrorOf([&] { agent.ready({}); }),
                      DriverError::failed("Couldn’t connect to the browser"))
                << reply;
            EXPECT_FALSE(agent.boundPid().has_value());
        }
    }
}

TEST_F(AgentComputerBrowserTest, RebindNeedsAnActiveTabAndKeepsTheOldBindingOtherwise) {
    AgentComputer& agent = computer();
    EXPECT_EQ(driverErrorOf([&] { agent.rebind({}); }),
              DriverError::failed("The browser isn’t ready"));
    agent.ready({});
    driver_->replyFromNowOn("get_browser_state",
                            structured(binding({{{"tab_id", "A"}}}, "approximate")));
    EXPECT_EQ(driverErrorOf([&] { agent.rebind({}); }),
              DriverError::failed("Couldn’t reconnect to the browser"));
    EXPECT_EQ(agent.ready({}).tab, "B");
    // The quality is not looked at here.
    driver_->replyFromNowOn(
        "get_browser_state",
        structured(binding({{{"tab_id", "C"}, {"active", true}}}, "approximate")));
    agent.rebind({});
    EXPECT_EQ(agent.ready({}).tab, "C");
}

TEST_F(AgentComputerBrowserTest, FirstUseOfTheProfilePreparesTwiceAroundThePreferences) {
    fs::create_directories(AgentComputer::profileFolder("tovin") / "Default" / "Keep");
    AgentComputer& agent = computer(false, true);
    agent.ready({});
    EXPECT_EQ(tools(), (std::vector<std::string>{"browser_prepare", "browser_prepare",
                                                 "list_windows", "get_browser_state"}));
    EXPECT_EQ(ended_, std::vector<int>{42});
    EXPECT_EQ(clock_.pauses(), std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(lastArguments("browser_prepare"),
              (nlohmann::json{{"session", "tovin"},
                              {"allow_launch", true},
                              {"profile", {{"mode", "isolated_named"}, {"name", "tovin"}}}}));
    // Prepared, and with fresh false: the browsing state stays.
    EXPECT_TRUE(fs::exists(AgentComputer::profileFolder("tovin") / "Default" / "Preferences"));
    EXPECT_TRUE(fs::exists(AgentComputer::profileFolder("tovin") / "Default" / "Keep"));

    // Without a pid in the first reply: no signal and no pause, but still two prepares.
    driver_ = std::make_shared<test::ScriptedDriver>();
    driver_->reply("browser_prepare", structured(nlohmann::json::object()))
        .reply("browser_prepare", structured({{"prepared_pid", 43}}))
        .reply("list_windows", structured({{"windows", {window(43, 8, 800, 600, "Tab")}}}))
        .reply("get_browser_state", structured(binding({{{"tab_id", "A"}, {"active", true}}})));
    fs::remove_all(AgentComputer::profileFolder("tovin"));
    ended_.clear();
    leftovers_ = {};
    AgentComputer& again = computer(false);
    again.ready({});
    EXPECT_TRUE(ended_.empty());
    EXPECT_EQ(clock_.pauses().size(), 1u);  // only the earlier 2 s
    EXPECT_EQ(again.boundPid(), 43);

    // The last reply without a pid: the browser did not start.
    driver_->replyFromNowOn("browser_prepare", structured(nlohmann::json::object()));
    AgentComputer& broken = computer();
    EXPECT_EQ(driverErrorOf([&] { broken.ready({}); }),
              DriverError::failed("Couldn’t start the browser"));
}

TEST_F(AgentComputerBrowserTest, EndsLeftoversBeforeLaunching) {
    leftovers_ = {5, 6};
    computer().ready({});
    EXPECT_EQ(ended_, (std::vector<int>{5, 6}));
    EXPECT_EQ(clock_.pauses(), std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(AgentComputerBrowserTest, ChoosesTheMainWindow) {
    struct Case {
        nlohmann::json windows;
        std::optional<int> chosen;  // none: "The browser window didn’t appear"
    };
    const std::vector<Case> cases{
        {{window(42, 1, 900, 200, "Tab")}, std::nullopt},
        {{window(42, 1, 1200, 900, ""), window(42, 2, 400, 300, "Tab")}, 2},
        {{window(42, 1, 400, 300, "A"), window(42, 2, 300, 400, "B")}, 1},
        {{window(9, 1, 1200, 900, "Other"), window(42, 2, 400, 300, "")}, 2},
        {{{{"pid", 42}, {"window_id", 3}, {"bounds", {{"height", 500}}}}}, 3},
    };
    for (const auto& [windows, chosen] : cases) {
        driver_ = std::make_shared<test::ScriptedDriver>();
        driver_->reply("browser_prepare", structured({{"prepared_pid", 42}}))
            .reply("list_windows", structured({{"windows", windows}}))
            .reply("get_browser_state", structured(binding({{{"tab_id", "A"}, {"active", true}}})));
        const std::size_t pausesBefore = clock_.pauses().size();
        AgentComputer& agent = computer();
        if (chosen) {
            agent.ready({});
            EXPECT_EQ(lastArguments("get_browser_state")["window_id"], *chosen) << windows;
        } else {
            EXPECT_EQ(driverErrorOf([&] { agent.ready({}); }),
                      DriverError::failed("The browser window didn’t appear"));
            const auto pauses = clock_.pauses();
            EXPECT_EQ(pauses.size() - pausesBefore, 30u);
            EXPECT_EQ(pauses.back(), 300ms);
            const auto names = tools();
            EXPECT_EQ(std::count(names.begin(), names.end(), "list_windows"), 30);
        }
    }
}

// A restart reopens the web page the browser showed when it had gone by itself, and only the
// first time. A browser still running when it is restarted had stopped answering, maybe for that
// page: it is not opened again, and the next look says why.
TEST_F(AgentComputerBrowserTest, RestartReopensOnlyAWebPageThatDidNotStallIt) {
    struct Case {
        std::string address;
        bool stillRunning;
        bool twice;  // the same page needs a second restart
        bool reopened;
    };
    const Case cases[] = {
        {"https://example.com/a", false, false, true},
        {"file:///tmp/x.html", false, false, false},
        {"", false, false, false},
        {"https://example.com/a", true, false, false},
        {"https://example.com/a", false, true, false},
    };
    const auto navigations = [this] {
        std::size_t count = 0;
        for (const auto& call : driver_->calls()) {
            count += call.tool == "browser_navigate" ? 1 : 0;
        }
        return count;
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.address + (row.stillRunning ? ", still running" : "") +
                     (row.twice ? ", twice" : ""));
        driver_ = std::make_shared<test::ScriptedDriver>();
        driver_->reply("browser_prepare", structured({{"prepared_pid", 42}}))
            .reply("list_windows",
                   structured({{"windows",
                                {window(42, 7, 800, 600, "Tab"), window(50, 8, 800, 600, "New")}}}))
            .reply("get_browser_state", structured(binding({{{"tab_id", "A"}, {"active", true}}})))
            .reply("browser_navigate", structured(nlohmann::json::object()));
        ended_.clear();
        stillRunning_ = row.stillRunning;
        AgentComputer& agent = computer();
        EXPECT_EQ(driverErrorOf([&] { agent.restartBrowser({}); }),
                  DriverError::failed("The browser isn’t ready"));
        agent.ready({});
        driver_->replyFromNowOn("browser_prepare", structured({{"prepared_pid", 50}}));
        if (row.twice) {
            agent.setLastAddress(row.address);
            agent.restartBrowser({});
        }
        if (!row.address.empty()) {
            agent.setLastAddress(row.address);
        }
        const std::size_t navigationsBefore = navigations();
        const std::size_t pausesBefore = clock_.pauses().size();
        agent.restartBrowser({});
        EXPECT_EQ(ended_.front(), 42);
        EXPECT_EQ(agent.boundPid(), 50);
        EXPECT_EQ(lastArguments("get_browser_state")["window_id"], 8);
        const auto pauses = clock_.pauses();
        const std::vector<std::chrono::milliseconds> taken(pauses.begin() + pausesBefore,
                                                           pauses.end());
        if (row.reopened) {
            EXPECT_EQ(navigations(), navigationsBefore + 1);
            EXPECT_EQ(lastArguments("browser_navigate"), (nlohmann::json{{"session", "tovin"},
                                                                         {"target_id", "T"},
                                                                         {"tab_id", "A"},
                                                                         {"url", row.address}}));
            EXPECT_EQ(taken, (std::vector<std::chrono::milliseconds>{1500ms, 900ms}));
        } else {
            EXPECT_EQ(navigations(), navigationsBefore);
            EXPECT_EQ(taken, std::vector<std::chrono::milliseconds>{1500ms});
        }
        // The next look says why the page is not there.
        if (!row.reopened && row.address.starts_with("https")) {
            driver_->reply("get_browser_state",
                           structured({{"page", {{"url", "about:blank"}, {"title", ""}}},
                                       {"outline", ""},
                                       {"refs", nlohmann::json::array()}}));
            const ScreenSnapshot look = agent.observe({});
            ASSERT_FALSE(look.elements.empty());
            EXPECT_EQ(look.elements.front().label,
                      "Tovin’s browser stopped answering on https://example.com/a, so Tovin "
                      "started it again without that page.");
        }
    }
    stillRunning_ = false;
}

TEST_F(AgentComputerBrowserTest, ClosesTheDriverAndOnAskTheBrowser) {
    AgentComputer& agent = computer();
    agent.close(true);
    EXPECT_TRUE(clock_.pauses().empty());
    EXPECT_TRUE(ended_.empty());

    agent.ready({});
    agent.close(false);
    EXPECT_TRUE(driver_->closed());
    EXPECT_TRUE(ended_.empty());
    EXPECT_FALSE(agent.boundPid().has_value());

    driver_ = std::make_shared<test::ScriptedDriver>();
    driver_->reply("browser_prepare", structured({{"prepared_pid", 42}}))
        .reply("list_windows", structured({{"windows", {window(42, 7, 800, 600, "Tab")}}}))
        .reply("get_browser_state", structured(binding({{{"tab_id", "A"}, {"active", true}}})));
    agent.ready({});
    agent.close(true);
    EXPECT_EQ(ended_, std::vector<int>{42});
    EXPECT_EQ(clock_.pauses().back(), 1000ms);
}

TEST_F(AgentComputerBrowserTest, TheCallWrapperTurnsRepliesIntoErrors) {
    struct Case {
        DriverReply reply;
        DriverError error;
    };
    DriverReply flagged = structured(nlohmann::json::object());
    flagged.isError = true;
    DriverReply longText = flagged;
    longText.text = std::string(500, 'x');
    DriverReply refusedAndFlagged = structured({{"refusal", {{"code", "browser_ref_stale"}}}});
    refusedAndFlagged.isError = true;
    const std::vector<Case> cases{
        {structured({{"refusal", {{"hint", "look again"}}}}),
         DriverError::refused("refused", "look again")},
        {structured({{"refusal", nlohmann::json::object()}}), DriverError::refused("refused", "x")},
        {structured({{"refusal", {{"code", "c"}, {"message", "m"}, {"hint", "h"}}}}),
         DriverError::refused("c", "m")},
        {structured({{"error", {{"code", 5}, {"message", "m"}}}}),
         DriverError::refused("refused", "m")},
        {structured({{"effect", "refused"}, {"summary", "no"}}),
         DriverError::refused("refused", "no")},
        {structured({{"effect", "refused"}}), DriverError::refused("refused", "x")},
        {refusedAndFlagged, DriverError::refused("browser_ref_stale", "x")},
        {flagged, DriverError::failed("x failed")},
        {longText, DriverError::failed(std::string(200, 'x'))},
    };
    AgentComputer& agent = computer();
    for (const auto& [reply, error] : cases) {
        driver_->replyFromNowOn("x", reply);
        EXPECT_EQ(driverErrorOf([&] {
                      agent.call(*driver_, "x", {{"a", 1}}, {});
                  }),
                  error)
            << reply.structured;
    }

    DriverReply pictures = structured({{"ok", true}});
    pictures.images = {Bytes{1}, Bytes{2}};
    driver_->replyFromNowOn("get_browser_state", pictures);
    EXPECT_EQ(agent.call(*driver_, "get_browser_state", {}, {}), (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(agent.screenshot(), Bytes{1});
    driver_->replyFromNowOn("get_browser_state", structured({{"ok", true}}));
    agent.call(*driver_, "get_browser_state", {}, {});
    EXPECT_EQ(agent.screenshot(), Bytes{1});
}

// A page with one text field and one button, whose references carry `snapshot`.
DriverReply page(const std::string& snapshot, const std::string& url = "https://example.com/") {
    return structured(
        {{"page", {{"url", url}, {"title", "Page " + snapshot}}},
         {"refs",
          {{{"ref", snapshot + ":1"}, {"role", "textbox"}, {"name", "Email"}, {"value", "a@b.c"}},
           {{"ref", snapshot + ":2"}, {"role", "button"}, {"name", "Send"}}}},
         {"outline", "- textbox \"Email\" [ref=" + snapshot +
                         ":1]\n- button \"Send\" [ref=" + snapshot + ":2]\n"}});
}

std::vector<std::string> labels(const ScreenSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const auto& element : snapshot.elements) {
        out.push_back(element.role + "|" + element.label + "|" + element.ref.value_or(""));
    }
    return out;
}

TEST_F(AgentComputerBrowserTest, ShowsTheClosedBrowserWithTheTasksFiles) {
    std::vector<std::string> files;
    for (int i = 0; i < 80; ++i) {
        files.push_back("~/Shared/f" + std::to_string(i));
    }
    AgentComputer::Options options;
    options.makeDriver = [this] { return driver_; };
    options.clock = &clock_;
    options.visibleFiles = [&files](std::size_t) { return files; };
    AgentComputer agent(std::move(options));
    agent.setLastRead(std::pair<std::string, std::string>{"~/Shared/a.txt", "hello"});

    const ScreenSnapshot closed = agent.observe({});
    EXPECT_EQ(closed.title, "Tovin’s browser is closed");
    ASSERT_EQ(closed.elements.size(), 61u);
    EXPECT_EQ(closed.elements[59].label, "~/Shared/f59");
    EXPECT_EQ(closed.elements[0].role, "file");
    EXPECT_EQ(closed.elements[0].x, -1);
    EXPECT_EQ(closed.elements.back().role, "file text");
    EXPECT_EQ(closed.elements.back().label, "~/Shared/a.txt: hello");
    EXPECT_FALSE(closed.context.url.has_value());
    EXPECT_TRUE(driver_->calls().empty());
    EXPECT_FALSE(agent.boundPid().has_value());
    EXPECT_THROW(agent.focusedField(), ComputerError);

    // Another task does not see this one's read.
    {
        const TaskScope::Binding other(Uuid::random());
        EXPECT_EQ(agent.filesSnapshot().elements.size(), 60u);
    }
}

TEST_F(AgentComputerBrowserTest, ObservesThePageAndRemembersRecentSnapshots) {
    AgentComputer& agent = computer();
    agent.ready({});
    for (int i = 1; i <= 9; ++i) {
        driver_->replyFromNowOn("get_browser_state", page("s" + std::to_string(i)));
        agent.observe({});
    }
    EXPECT_EQ(agent.recent().size(), 9u);
    driver_->replyFromNowOn("get_browser_state", page("s10"));
    const ScreenSnapshot tenth = agent.observe({});
    EXPECT_EQ(agent.recent().size(), 1u);
    EXPECT_TRUE(agent.recent().contains("s10"));
    EXPECT_EQ(tenth.title, "Page s10");
    EXPECT_EQ(labels(tenth),
              (std::vector<std::string>{"entry|Email|s10:1", "push button|Send|s10:2"}));
    EXPECT_EQ(agent.fieldValues().at("s10:1"), "a@b.c");
    // The look waits for no picture: it carries one to take when something keeps or shows it.
    EXPECT_EQ(lastArguments("get_browser_state"),
              (nlohmann::json{{"session", "tovin"},
                              {"target_id", "T"},
                              {"tab_id", "B"},
                              {"snapshot_format", "semantic_v2"},
                              {"include_screenshot", false}}));
    EXPECT_FALSE(tenth.screenshot);
    ASSERT_TRUE(tenth.picture);
    EXPECT_EQ(tenth.picture->format(), "jpeg");

    // A page without references is shown but not filed.
    driver_->replyFromNowOn(
        "get_browser_state",
        structured({{"page", {{"url", "https://e.com/"}, {"title", "Blank"}}}}));
    EXPECT_EQ(agent.observe({}).title, "Blank");
    EXPECT_EQ(agent.recent().size(), 1u);
}

TEST_F(AgentComputerBrowserTest, FindsElementsByReferenceLabelAndRole) {
    AgentComputer& agent = computer();
    agent.ready({});
    driver_->replyFromNowOn("get_browser_state", page("s1"));
    agent.observe({});
    EXPECT_EQ(agent.ref(ActionTarget{.ref = "old:9"}), "old:9");
    EXPECT_EQ(agent.ref(ActionTarget{.label = "Send"}), "s1:2");
    EXPECT_EQ(agent.ref(ActionTarget{.role = "push button", .label = "Send"}), "s1:2");
    EXPECT_THROW(agent.ref(ActionTarget{.role = "link", .label = "Send"}), ComputerError);
    EXPECT_THROW(agent.ref(ActionTarget{.x = 10, .y = 20}), ComputerError);
    EXPECT_EQ(agent.focusedField(), "s1:1");

    for (const auto& [reference, id] : std::vector<std::pair<std::string, std::string>>{
             {"s1:2", "s1"}, {"a:b:c", "a"}, {"plain", "plain"}, {"", ""}}) {
        EXPECT_EQ(AgentComputer::snapshotID(reference), id);
    }
}

TEST_F(AgentComputerBrowserTest, RecoversALostRouteByRebindingElseRestarting) {
    AgentComputer& agent = computer();
    agent.ready({});
    // Re-binding works: the repeated request goes to the new tab.
    driver_->replyFromNowOn("get_browser_state",
                            structured({{"refusal", {{"code", "browser_route_unavailable"}}}}));
    driver_->reply("get_browser_state", structured(binding({{{"tab_id", "N"}, {"active", true}}})));
    driver_->reply("get_browser_state", page("s5"));
    EXPECT_EQ(agent.observe({}).title, "Page s5");
    EXPECT_EQ(lastArguments("get_browser_state")["tab_id"], "N");

    // Re-binding and restarting fail: the restart's error is the one reported.
    driver_->replyFromNowOn("get_browser_state",
                            structured({{"refusal", {{"code", "browser_route_unavailable"}}}}));
    driver_->replyFromNowOn("browser_prepare", structured(nlohmann::json::object()));
    driver_->replyFromNowOn("list_windows", structured({{"windows", nlohmann::json::array()}}));
    EXPECT_EQ(driverErrorOf([&] { agent.observe({}); }),
              DriverError::failed("The browser window didn’t appear"));
}

TEST_F(AgentComputerBrowserTest, WaitsForAFinishedDownload) {
    int polls = 0;
    AgentComputer::Options options;
    options.clock = &clock_;
    options.visibleFiles = [&polls](std::size_t) {
        ++polls;
        std::vector<std::string> files{"~/Downloads/old.pdf", "~/Downloads/new.pdf.crdownload",
                                       "~/Shared/elsewhere.pdf", "~/Downloads/b.part"};
        if (polls >= 3) {
            files.push_back("~/Downloads/new.pdf");
        }
        return files;
    };
    AgentComputer agent(std::move(options));
    EXPECT_EQ(agent.arrived({"~/Downloads/old.pdf"}, {}), "~/Downloads/new.pdf");
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(agent.arrived({"~/Downloads/old.pdf", "~/Downloads/new.pdf"}, {}), std::nullopt);
    EXPECT_EQ(polls, 43);
    EXPECT_EQ(clock_.pauses().back(), 500ms);
}

TEST_F(AgentComputerBrowserTest, ShowsTheBrowserAndGivesUpOnAPageEngineWithoutARelay) {
    AgentComputer& agent = computer();
    driver_->reply("bring_to_front", structured(nlohmann::json::object()));
    agent.showBrowser({});
    EXPECT_EQ(lastArguments("bring_to_front"), (nlohmann::json{{"pid", 42}}));

    const std::size_t pausesBefore = clock_.pauses().size();
    EXPECT_EQ(driverErrorOf([&] { agent.browserTab({}); }),
              DriverError::failed("Couldn’t connect to the browser"));
    const auto pauses = clock_.pauses();
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(pauses.begin() + pausesBefore, pauses.end()),
              std::vector<std::chrono::milliseconds>(25, 200ms));
}

TEST_F(AgentComputerBrowserTest, StartsTheDefaultBrowserOnItsOwnProfileAndDrivesThatOne) {
    defaultBrowser_ = DefaultBrowser{"org.chromium.Chromium", "/usr/bin/chromium"};
    const fs::path folder = DefaultBrowser::profileFolder("tovin", "org.chromium.Chromium");
    driver_->replyFromNowOn("list_windows",
                            structured({{"windows", {window(77, 9, 800, 600, "Tab")}}}));
    // A browser left on this profile, and one on a profile whose folder only starts the same.
    processes_ = {{5, {"/usr/bin/chromium", "--user-data-dir=" + folder.string()}},
                  {6, {"/usr/bin/chromium", "--user-data-dir=" + folder.string() + "-2"}}};
    AgentComputer& agent = computer(false);
    agent.ready({});
    EXPECT_EQ(agent.boundPid(), 77);
    EXPECT_EQ(started_, (std::vector<std::pair<fs::path, std::vector<std::string>>>{
                            {"/usr/bin/chromium", DefaultBrowser::arguments(folder)}}));
    EXPECT_EQ(listings_, 1);
    EXPECT_EQ(ended_, std::vector<int>{5});
    EXPECT_EQ(clock_.pauses(), std::vector<std::chrono::milliseconds>{1000ms});
    EXPECT_EQ(tools(), (std::vector<std::string>{"list_windows", "browser_prepare", "list_windows",
                                                 "get_browser_state"}));
    EXPECT_EQ(lastArguments("browser_prepare"),
              (nlohmann::json{{"session", "tovin"},
                              {"pid", 77},
                              {"strategy", {{"kind", "existing_profile"}}},
                              {"window_id", 9}}));
    EXPECT_TRUE(fs::exists(folder / "Default" / "Preferences"));
    EXPECT_FALSE(fs::exists(AgentComputer::profileFolder("tovin")));

    // The page engine connects to the relay of the profile this browser runs on, and keeps its
    // engine.
    std::optional<test::FakeDevToolsServer> server;
    server.emplace(PipedBrowser::socketIn(folder));
    server->script([](const nlohmann::json& command) {
        nlohmann::json result = nlohmann::json::object();
        if (command["method"] == "Target.getTargets") {
            result = {
                {"targetInfos", {{{"type", "page"}, {"url", "about:blank"}, {"targetId", "T"}}}}};
        } else if (command["method"] == "Target.attachToTarget") {
            result = {{"sessionId", "S"}};
        }
        return std::vector<test::FakeDevToolsServer::Message>{
            {nlohmann::json{{"id", command["id"]}, {"result", result}}.dump()}};
    });
    const std::shared_ptr<FastBrowser> engine = agent.browserTab({});
    EXPECT_EQ(agent.browserTab({}), engine);
    engine->close();
    server.reset();
}

TEST(AgentComputerArgumentsTest, PageArgumentsAndWindowArea) {
    EXPECT_EQ(
        AgentComputer::args("T", "A", {{"url", "u"}, {"tab_id", "Z"}}),
        (nlohmann::json{{"session", "tovin"}, {"target_id", "T"}, {"tab_id", "Z"}, {"url", "u"}}));
    EXPECT_EQ(AgentComputer::area(window(1, 1, 3, 4, "")), 12.0);
    EXPECT_EQ(AgentComputer::area({{"bounds", {{"width", "3"}, {"height", 4}}}}), 0.0);
}

TEST(AgentComputerArgumentsTest, EndsOnlyABrowserOfTheProfile) {
    test::TempDir folder;
    for (int pid : {0, -1, 1, static_cast<int>(::getpid())}) {
        EXPECT_FALSE(AgentComputer::endBrowser(pid, "/")) << pid;
    }
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "sleep 30; true", (folder.path() / "profile").string()};
    ChildProcess process(std::move(options));
    // Until the child has started the shell, its command line is still this test program's.
    const std::string procFile = "/proc/" + std::to_string(process.pid()) + "/cmdline";
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        std::ifstream in(procFile, std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find((folder.path() / "profile").string()) != std::string::npos) {
            break;
        }
    }
    EXPECT_FALSE(AgentComputer::endBrowser(process.pid(), folder.path() / "other"));
    EXPECT_TRUE(process.running());
    EXPECT_TRUE(AgentComputer::endBrowser(process.pid(), folder.path() / "profile"));
    EXPECT_EQ(process.wait(), ProcessExit::signalled(SIGTERM));
}

}  // namespace
}  // namespace tovin
