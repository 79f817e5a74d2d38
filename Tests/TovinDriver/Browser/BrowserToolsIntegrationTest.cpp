#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "McpServer.h"
#include "Support/Fixtures.h"
#include "Support/LoopbackServer.h"
#include "Support/ProcFile.h"
#include "Support/TempDir.h"
#include "TovinComputer/Browser/BrowserMapper.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "X11Desktop.h"

namespace tovin::driver {
namespace {

using namespace std::chrono_literals;

// The driver's browser tools on a real Chromium that they start themselves on a profile under a
// private data folder, reading the fixture pages from a loopback server.
class BrowserToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        test::LoopbackReply page =
            test::LoopbackReply::text(test::fixture("Support/Pages/Controls.html"));
        page.contentType = "text/html; charset=utf-8";
        server_.reply("GET", "/Controls.html", page);
        server_.reply("GET", "/Other.html",
                      test::LoopbackReply::text("<!doctype html><title>Other</title><p>Hi"));
        server_.reply("GET", "/clicked", test::LoopbackReply::text("ok"));
        addBrowserTools(table_, browsers_);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            ::kill(-pid, SIGTERM);
        }
    }

    nlohmann::json call(const std::string& tool, nlohmann::json arguments) {
        arguments["session"] = "tovin";
        ToolResult result = table_.find(tool)->run(arguments);
        lastPngs_ = result.pngs;
        return result.structured;
    }

    // The refusal code of a call that must be refused.
    std::string refusal(const std::string& tool, nlohmann::json arguments) {
        try {
            call(tool, std::move(arguments));
        } catch (const ToolRefusal& refused) {
            return refused.code();
        }
        return "not refused";
    }

    pid_t prepare(const std::string& name = "tovin") {
        nlohmann::json reply = call(
            "browser_prepare",
            {{"allow_launch", true}, {"profile", {{"mode", "isolated_named"}, {"name", name}}}});
        const pid_t pid = reply.at("prepared_pid").get<pid_t>();
        started_.push_back(pid);
        return pid;
    }

    // The id of the browser's window taller than 200 (browser_windows), once it shows.
    std::optional<std::int64_t> mainWindow(pid_t pid) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const nlohmann::json listed = call("browser_windows", {{"pid", pid}});
            for (const auto& window : listed.at("windows")) {
                if (window.at("bounds").at("height").get<int>() > 200) {
                    return window.at("window_id").get<std::int64_t>();
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Prepares, binds and opens the controls page; gives the bound tab.
    std::string openControls() {
        const pid_t pid = prepare();
        auto window = mainWindow(pid);
        EXPECT_TRUE(window.has_value());
        nlohmann::json binding =
            call("get_browser_state", {{"pid", pid}, {"window_id", window.value_or(0)}});
        tab_ = binding.value("target_id", "");
        call("browser_navigate",
             {{"target_id", tab_}, {"tab_id", tab_}, {"url", server_.url("/Controls.html")}});
        return tab_;
    }

    nlohmann::json snapshot(bool screenshot = false) {
        return call("get_browser_state", {{"target_id", tab_},
                                          {"tab_id", tab_},
                                          {"snapshot_format", "semantic_v2"},
                                          {"include_screenshot", screenshot}});
    }

    // The reference of the `nth` (from 1) ref entry with this role and name.
    static nlohmann::json entry(const nlohmann::json& state, const std::string& role,
                                const std::string& name, int nth = 1) {
        for (const auto& ref : state.at("refs")) {
            if (ref.at("role") == role && ref.at("name") == name && --nth == 0) {
                return ref;
            }
        }
        ADD_FAILURE() << "no " << role << " " << name << " in " << state.at("outline");
        return nlohmann::json::object();
    }

    // Snapshots until `done` holds (pages react on their own time), at most 10 s.
    template <class Done>
    nlohmann::json snapshotUntil(Done done) {
        nlohmann::json state;
        for (int attempt = 0; attempt < 200; ++attempt) {
            state = snapshot();
            if (done(state)) {
                return state;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the page never got there: " << state.dump();
        return state;
    }

    test::TempDir data_;
    test::LoopbackServer server_;
    X11Desktop desktop_;
    AgentBrowsers browsers_{desktop_};
    ToolTable table_;
    std::vector<pid_t> started_;
    std::vector<std::string> lastPngs_;
    std::string tab_;
};

test::LoopbackReply htmlPage(const std::string& html) {
    test::LoopbackReply page = test::LoopbackReply::text(html);
    page.contentType = "text/html; charset=utf-8";
    return page;
}

std::string commandLineOf(pid_t pid) {
    std::string all = test::procFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(all.begin(), all.end(), '\0', ' ');
    return all;
}

TEST_F(BrowserToolsTest, PreparesOneBrowserPerProfileAndBindsItsWindowExactly) {
    const pid_t pid = prepare("tovin");
    auto window = mainWindow(pid);
    ASSERT_TRUE(window.has_value()) << "no window of the browser";

    nlohmann::json binding = call("get_browser_state", {{"pid", pid}, {"window_id", *window}});
    EXPECT_EQ(binding.at("binding_quality"), "exact");
    EXPECT_EQ(binding.at("mutation_allowed"), true);
    ASSERT_EQ(binding.at("tabs").size(), 1u);
    EXPECT_EQ(binding["tabs"][0].at("active"), true);
    EXPECT_EQ(binding["tabs"][0].at("tab_id"), binding.at("target_id"));

    // Another window is no binding to change anything through.
    nlohmann::json elsewhere = call("get_browser_state", {{"pid", pid}, {"window_id", 1}});
    EXPECT_NE(elsewhere.at("binding_quality"), "exact");
    EXPECT_EQ(elsewhere.at("mutation_allowed"), false);

    EXPECT_EQ(prepare("tovin"), pid);

    const auto folder = data_.path() / "TovinDriver" / "BrowserProfiles" / "tovin";
    EXPECT_NE(commandLineOf(pid).find("--user-data-dir=" + folder.string() + " --no-first-run"),
              std::string::npos)
        << commandLineOf(pid);
    EXPECT_TRUE(std::filesystem::exists(folder / AgentBrowsers::profileMarker));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The socket inodes that the processes of the group `group` hold.
std::set<std::string> socketsOfGroup(pid_t group) {
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string text = test::procFile(entry.path() / "stat");
        const std::string line = text.substr(0, text.find('\n'));
        const auto close = line.rfind(')');
        std::istringstream fields(close == std::string::npos ? "" : line.substr(close + 2));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) {
            continue;
        }
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", error)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
            if (target.starts_with("socket:[")) {
                inodes.insert(target.substr(8, target.size() - 9));
            }
        }
    }
    return inodes;
}

// The inodes of every listening TCP socket of the machine (IPv4 and IPv6).
std::set<std::string> listeningInodes() {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the heading
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::vector<std::string> columns;
            for (std::string column; fields >> column;) {
                columns.push_back(column);
            }
            if (columns.size() > 9 && columns[3] == "0A") {
                inodes.insert(columns[9]);
            }
        }
    }
    return inodes;
}

TEST_F(BrowserToolsTest, TheBrowserListensOnNoPortAndIsReachedThroughItsRelay) {
    const pid_t pid = prepare("tovin");
    // Its pages load: the browser is fully up, network service and all.
    openControls();
    const std::set<std::string> held = socketsOfGroup(pid);
    EXPECT_FALSE(held.empty());
    for (const std::string& inode : listeningInodes()) {
        EXPECT_FALSE(held.contains(inode)) << "the browser listens on a TCP port (" << inode << ")";
    }
    const auto folder = data_.path() / "TovinDriver" / "BrowserProfiles" / "tovin";
    EXPECT_FALSE(std::filesystem::exists(folder / "DevToolsActivePort"));
    auto relay = DevToolsConnection::make(PipedBrowser::socketIn(folder));
    relay->start();
    EXPECT_NE(relay->call("Browser.getVersion", "{}", std::nullopt, 10s, {}).find("product"),
              std::string::npos);
    relay->close();
}

TEST_F(BrowserToolsTest, KeepsTheCookiesKeyInAnOpenKeyringAndStillLoadsPages) {
    const char* keyring = std::getenv("TOVIN_TEST_SECRET_BUS");
    if (keyring == nullptr) {
        GTEST_SKIP() << "needs the test keyring (scripts/test-services.sh)";
    }
    // A session bus whose Secret Service has its default keyring open, as on a desktop.
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring, 1);
    const pid_t pid = prepare("tovin");
    if (before != nullptr) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    EXPECT_NE(commandLineOf(pid).find("--password-store=gnome-libsecret"), std::string::npos)
        << commandLineOf(pid);
    // The browser never waits on a keyring prompt: its pages load.
    openControls();
    EXPECT_FALSE(snapshot().at("refs").empty());
}

TEST_F(BrowserToolsTest, RefusesProfileNamesThatAreNotOneFolderAndFoldersItDidNotMake) {
    for (const std::string name : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_THROW(prepare(name), ToolFailure) << name;
    }
    std::filesystem::create_directories(data_.path() / "TovinDriver" / "BrowserProfiles" / "mine");
    EXPECT_THROW(prepare("mine"), ToolFailure);
    EXPECT_TRUE(started_.empty());
}

TEST_F(BrowserToolsTest, SnapshotsThePageForTheAppsMapper) {
    openControls();
    nlohmann::json state = snapshot(true);
    EXPECT_EQ(state.at("page").at("url"), server_.url("/Controls.html"));
    EXPECT_EQ(state.at("page").at("title"), "Controls");

    // One reference per control, each once.
    EXPECT_EQ(entry(state, "textbox", "Email").at("value"), "old@example.com");
    const nlohmann::json password = entry(state, "textbox", "Password");
    EXPECT_EQ(password.at("states").value("protected", false), true);
    EXPECT_EQ(password.at("value"), "");
    entry(state, "button", "Save", 3);
    entry(state, "combobox", "Size");
    entry(state, "textarea", "Notes");
    entry(state, "link", "Download the \"report\"");
    EXPECT_NE(
        state.at("outline").get<std::string>().find("- link \"Download the \\\"report\\\"\" [ref="),
        std::string::npos)
        << state.at("outline");
    ASSERT_EQ(lastPngs_.size(), 1u);
    EXPECT_EQ(lastPngs_[0].substr(1, 3), "PNG");

    ScreenSnapshot mapped = BrowserMapper::snapshot(state, std::nullopt);
    EXPECT_EQ(mapped.title, "Controls");
    int saves = 0;
    bool secret = false;
    for (const auto& element : mapped.elements) {
        saves += element.role == "push button" && element.label == "Save" && element.ref ? 1 : 0;
        secret = secret || (element.role == "password text" && element.label == "Password");
    }
    EXPECT_EQ(saves, 3);
    EXPECT_TRUE(secret);

    // References name the document and stay with their elements from one reading to the next.
    const std::string id = state.at("snapshot_id");
    EXPECT_EQ(entry(state, "textbox", "Email").at("ref").get<std::string>().rfind(id + ":", 0), 0u);
    nlohmann::json again = snapshot();
    EXPECT_EQ(again.at("snapshot_id"), id);
    EXPECT_EQ(entry(again, "textbox", "Email").at("ref"),
              entry(state, "textbox", "Email").at("ref"));
    // The password's value is in no reading, not even in its text.
    EXPECT_EQ(state.dump().find("hunter2"), std::string::npos);

    // The field that has the focus says so, and no other.
    call("browser_type", {{"tab_id", tab_}, {"ref", password.at("ref")}, {"text", ""}});
    nlohmann::json focused = snapshot();
    EXPECT_EQ(entry(focused, "textbox", "Password").at("states").value("focused", false), true);
    EXPECT_FALSE(entry(focused, "textbox", "Email").at("states").contains("focused"));
}

TEST_F(BrowserToolsTest, ClicksTypesAndScrolls) {
    openControls();
    nlohmann::json state = snapshot();
    call("browser_click", {{"tab_id", tab_},
                           {"ref", entry(state, "button", "Save", 3).at("ref")},
                           {"input_route", "dom_event"}});
    for (int attempt = 0; attempt < 200 && server_.requestsFor("/clicked").empty(); ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(server_.requestsFor("/clicked").size(), 1u);
    EXPECT_EQ(server_.requestsFor("/clicked")[0].target, "/clicked?n=3");

    call("browser_type", {{"tab_id", tab_},
                          {"ref", entry(state, "textbox", "Email").at("ref")},
                          {"text", "ada@example.com"},
                          {"mode", "keystrokes"},
                          {"replace", true}});
    call("browser_type", {{"tab_id", tab_},
                          {"ref", entry(state, "textarea", "Notes").at("ref")},
                          {"text", "a\nb"},
                          {"mode", "keystrokes"}});
    nlohmann::json typed = snapshotUntil([](const nlohmann::json& now) {
        return entry(now, "textarea", "Notes").value("value", "") == "a\nb";
    });
    EXPECT_EQ(entry(typed, "textbox", "Email").at("value"), "ada@example.com");

    call("browser_pointer",
         {{"tab_id", tab_}, {"action", "scroll"}, {"x", 200}, {"y", 200}, {"delta_y", 600}});
    snapshotUntil([](const nlohmann::json& now) {
        return now.at("page").at("title").get<std::string>().starts_with("Scrolled ");
    });
}

TEST_F(BrowserToolsTest, RefusesWhatItMustNotDo) {
    openControls();
    nlohmann::json state = snapshot();
    const std::string fixedRef = entry(state, "textbox", "Fixed").at("ref");
    EXPECT_EQ(refusal("browser_type",
                      {{"tab_id", tab_}, {"ref", fixedRef}, {"text", "x"}, {"replace", true}}),
              "browser_action_unavailable");

    for (const std::string url :
         {"file:///etc/passwd", "javascript:alert(1)", "chrome://settings", "data:text/html,hi"}) {
        EXPECT_NE(refusal("browser_navigate", {{"tab_id", tab_}, {"url", url}}), "not refused")
            << url;
    }
    EXPECT_EQ(snapshot().at("page").at("url"), server_.url("/Controls.html"));

    EXPECT_EQ(refusal("browser_click", {{"tab_id", tab_}, {"ref", "nosuch:1"}}),
              "browser_ref_stale");
    const std::string saveRef = entry(state, "button", "Save").at("ref");
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Other.html")}});
    EXPECT_EQ(refusal("browser_click", {{"tab_id", tab_}, {"ref", saveRef}}), "browser_ref_stale");

    // A tab of its own, closed under the driver.
    auto browser = DevToolsConnection::make(
        PipedBrowser::socketIn(data_.path() / "TovinDriver" / "BrowserProfiles" / "tovin"));
    browser->start();
    const std::string other =
        nlohmann::json::parse(
            browser->call("Target.createTarget", R"({"url":"about:blank"})", std::nullopt, 10s, {}))
            .at("targetId");
    tab_ = other;
    call("browser_navigate", {{"tab_id", other}, {"url", server_.url("/Controls.html")}});
    const std::string otherRef = entry(snapshot(), "button", "Save").at("ref");
    browser->call("Target.closeTarget", nlohmann::json{{"targetId", other}}.dump(), std::nullopt,
                  10s, {});
    for (int attempt = 0;
         attempt < 100 && refusal("get_browser_state", {{"tab_id", other}}) == "not refused";
         ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(refusal("get_browser_state", {{"tab_id", other}}), "browser_route_unavailable");
    EXPECT_EQ(refusal("browser_click", {{"ref", otherRef}}), "browser_route_unavailable");
    browser->close();
}

// The page read is the part on screen: named by the first line when more lies outside, and
// followed by the scroll.
TEST_F(BrowserToolsTest, ReadsThePartOnScreenAndFollowsTheScroll) {
    std::string html = "<!doctype html><title>Long</title><h1>Rows</h1>";
    for (int i = 0; i < 400; ++i) {
        html +=
            "<p>Row " + std::to_string(i) + " <button>Pick " + std::to_string(i) + "</button></p>";
    }
    server_.reply("GET", "/Long.html", htmlPage(html));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Long.html")}});

    // The picks a reading lists, in order.
    auto picks = [](const nlohmann::json& state) {
        std::vector<int> numbers;
        for (const auto& ref : state.at("refs")) {
            const std::string name = ref.value("name", "");
            if (name.starts_with("Pick ")) {
                numbers.push_back(std::stoi(name.substr(5)));
            }
        }
        return numbers;
    };
    const std::string showing = "- statictext \"Showing the part of the page on screen; ";
    nlohmann::json top = snapshot();
    const std::string outline = top.at("outline");
    EXPECT_TRUE(outline.starts_with(showing + std::to_string(400 - picks(top).size()) +
                                    " more controls below. Scroll to see them.\"\n"))
        << outline;
    std::vector<int> first = picks(top);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 0);
    EXPECT_LT(first.back(), 100);
    ScreenSnapshot mapped = BrowserMapper::snapshot(top, std::nullopt);
    ASSERT_FALSE(mapped.elements.empty());
    EXPECT_TRUE(mapped.elements[0].label.starts_with("Showing the part of the page on screen; "));

    call("browser_pointer",
         {{"tab_id", tab_}, {"action", "scroll"}, {"x", 200}, {"y", 200}, {"delta_y", 1200}});
    nlohmann::json scrolled = snapshot();
    std::vector<int> next = picks(scrolled);
    ASSERT_FALSE(next.empty());
    EXPECT_GT(next.front(), first.front());
    EXPECT_GT(next.back(), first.back());
    EXPECT_NE(scrolled.at("outline").get<std::string>().find(" above. Scroll to see them."),
              std::string::npos)
        << scrolled.at("outline");
}

// A page acted on before its first reading (a scroll, which asks the page in the driver's own
// world) is read whole all the same, and read again after the same.
TEST_F(BrowserToolsTest, APageScrolledBeforeItsFirstReadingIsRead) {
    server_.reply("GET", "/Short.html",
                  htmlPage("<!doctype html><title>Short</title><button>Only</button>"));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Short.html")}});
    call("browser_pointer",
         {{"tab_id", tab_}, {"action", "scroll"}, {"x", 200}, {"y", 200}, {"delta_y", 100}});
    for (int reading = 0; reading < 2; ++reading) {
        const nlohmann::json state = snapshot();
        EXPECT_EQ(state.at("page").at("title"), "Short") << reading;
        entry(state, "button", "Only");
    }
}

TEST_F(BrowserToolsTest, ReferencesOfElementsThatStayOutliveARerender) {
    server_.reply("GET", "/Rerender.html",
                  htmlPage("<!doctype html><title>Cart</title><button id=add onclick=\"document."
                           "getElementById('list').innerHTML = '<li><a href=/x>Lamp</a></li><li><a "
                           "href=/y>Desk</a></li>'; document.getElementById('n').textContent = "
                           "'2 items'\">Add</button><p id=n>No items</p><ul id=list><li><a "
                           "href=/z>Chair</a></li></ul><a href=/cart>Cart</a>"));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Rerender.html")}});
    nlohmann::json before = snapshot();
    const std::string add = entry(before, "button", "Add").at("ref");
    const std::string cart = entry(before, "link", "Cart").at("ref");
    const std::string chair = entry(before, "link", "Chair").at("ref");
    call("browser_click", {{"tab_id", tab_}, {"ref", add}});
    nlohmann::json after = snapshotUntil([](const nlohmann::json& now) {
        return now.at("outline").get<std::string>().find("Lamp") != std::string::npos;
    });
    EXPECT_EQ(entry(after, "button", "Add").at("ref"), add);
    EXPECT_EQ(entry(after, "link", "Cart").at("ref"), cart);
    EXPECT_NE(entry(after, "link", "Lamp").at("ref"), chair);
    // The replaced element's reference is stale; the kept ones still act.
    EXPECT_EQ(refusal("browser_click", {{"tab_id", tab_}, {"ref", chair}}), "browser_ref_stale");
    EXPECT_EQ(refusal("browser_click", {{"tab_id", tab_}, {"ref", cart}}), "not refused");
}

TEST_F(BrowserToolsTest, ALabelThatNamesItsFieldIsNotListedAgain) {
    server_.reply(
        "GET", "/Labels.html",
        htmlPage(
            "<!doctype html><title>Form</title><form><p><label for=s>Field 0 station</label> "
            "<input id=s></p><p><label>Newsletter <input type=checkbox></label></p><div><label "
            "for=t>Town</label> <input id=t></div><label for=gone>Orphan note</label><ul><li><a "
            "href=/a>Home</a></li><li>Plain item</li>"
            "</ul></form>"));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Labels.html")}});
    ScreenSnapshot mapped = BrowserMapper::snapshot(snapshot(), std::nullopt);
    std::vector<std::string> seen;
    for (const auto& element : mapped.elements) {
        seen.push_back(element.role + "|" + element.label);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"entry|Field 0 station", "check box|Newsletter",
                                              "entry|Town", "label|Orphan note", "link|Home",
                                              "list item|Plain item"}));
}

TEST_F(BrowserToolsTest, ReadsAPageOfAHundredThousandElements) {
    std::string html = "<!doctype html><title>Huge</title><ul>";
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        html += "<li><a href=/i/" + n + ">Item " + n + "</a> <b>b</b> <i>i</i> <span>s</span></li>";
    }
    server_.reply("GET", "/Huge.html", htmlPage(html + "</ul>"));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/Huge.html")}});
    const nlohmann::json state = snapshot();
    const std::string outline = state.at("outline");
    EXPECT_TRUE(outline.starts_with("- statictext \"Showing the part of the page on screen; "))
        << outline.substr(0, 200);
    EXPECT_NE(outline.find("more controls below"), std::string::npos);
    entry(state, "link", "Item 0");
    EXPECT_EQ(outline.find("Item 19999"), std::string::npos);
    EXPECT_LT(state.at("refs").size(), 220u);
}

// Fields in closed shadow roots, read as the browser shows them: a root that came after the last
// reading, and the roots of the next document, whose world is new.
TEST_F(BrowserToolsTest, ClosedRootsThatComeAfterAReadingAreReadByTheNext) {
    const std::string component =
        "<script>let made = 0; customElements.define('card-fields', class extends HTMLElement { "
        "constructor() { super(); const root = this.attachShadow({mode: 'closed'}); "
        "root.innerHTML = '<label>Card number ' + (++made) + ' <input></label>'; } });</script>";
    server_.reply("GET", "/ClosedLater.html",
                  htmlPage("<!doctype html><title>Pay</title>" + component +
                           "<card-fields></card-fields><button onclick=\"document.body."
                           "appendChild(document.createElement('card-fields'))\">Add</button>"));
    server_.reply("GET", "/ClosedNext.html",
                  htmlPage("<!doctype html><title>Next</title><p>Again</p>" + component +
                           "<card-fields></card-fields>"));
    openControls();
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/ClosedLater.html")}});
    const nlohmann::json first = snapshot();
    entry(first, "textbox", "Card number 1");
    // Read again with nothing new, then with a root the page made since.
    entry(snapshot(), "textbox", "Card number 1");
    call("browser_click", {{"tab_id", tab_}, {"ref", entry(first, "button", "Add").at("ref")}});
    const nlohmann::json added = snapshotUntil([](const nlohmann::json& now) {
        return now.at("outline").get<std::string>().find("Card number 2") != std::string::npos;
    });
    entry(added, "textbox", "Card number 1");
    entry(added, "textbox", "Card number 2");
    call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url("/ClosedNext.html")}});
    const nlohmann::json next = snapshotUntil([](const nlohmann::json& now) {
        return now.at("outline").get<std::string>().find("Again") != std::string::npos;
    });
    entry(next, "textbox", "Card number 1");
}

// Closed roots on plain elements, over light children they leave unshown, and among more
// elements that may host one than are asked about one by one: read at the first reading and the
// next.
TEST_F(BrowserToolsTest, ClosedRootsOnPlainElementsAndAmongManyAreRead) {
    const std::string close =
        "<script>document.getElementById('host').attachShadow({mode: 'closed'}).innerHTML = "
        "'<label>Card number <input></label>';</script>";
    std::string tiles;
    for (int n = 0; n < 40; ++n) {
        tiles += "<x-tile style=\"display:block;height:8px\"></x-tile>";
    }
    const std::pair<const char*, std::string> pages[] = {
        {"/ClosedOnDiv.html", "<p>Pay</p><div id=host></div>"},
        {"/ClosedOverLight.html", "<p>Pay</p><div id=host><span>Loading</span></div>"},
        {"/ClosedAmongMany.html", tiles + "<section id=host></section>"},
    };
    openControls();
    for (const auto& [path, body] : pages) {
        SCOPED_TRACE(path);
        server_.reply("GET", path, htmlPage("<!doctype html><title>Pay</title>" + body + close));
        call("browser_navigate", {{"tab_id", tab_}, {"url", server_.url(path)}});
        entry(snapshot(), "textbox", "Card number");
        entry(snapshot(), "textbox", "Card number");
    }
}

}  // namespace
}  // namespace tovin::driver
