#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "McpServer.h"
#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "X11Desktop.h"

namespace tovin::driver {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

test::LoopbackReply limitsPage(const std::string& html) {
    test::LoopbackReply page = test::LoopbackReply::text(html);
    page.contentType = "text/html; charset=utf-8";
    return page;
}

// 500,000 links in one paragraph: more than a renderer lays out in minutes.
constexpr long kHugeLinks = 500'000;

std::string hugePage() {
    std::string html = "<!doctype html><title>Huge</title><body><p>";
    html.reserve(36u << 20);
    for (long i = 0; i < kHugeLinks; ++i) {
        const std::string n = std::to_string(i);
        html += "<a href=\"/l/" + n + "\">Link number " + n + "</a> ";
    }
    return html + "</p></body>";
}

// Every file named `name` below `folder`.
std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        if (it->path().filename() == name) {
            found.push_back(it->path());
        }
    }
    return found;
}

// The driver's browser tools on a real Chromium they start themselves, against pages too heavy
// to read and pages that download on their own.
class AgentBrowsersLimitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server";
        }
        ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
        server_.reply("GET", "/Other.html",
                      limitsPage("<!doctype html><title>Other</title><p>Hi</p>"));
        addBrowserTools(table_, browsers_);
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            ::kill(-pid, SIGTERM);
        }
    }

    ToolResult run(const std::string& tool, nlohmann::json arguments) {
        arguments["session"] = "tovin";
        return table_.find(tool)->run(arguments);
    }
    nlohmann::json call(const std::string& tool, nlohmann::json arguments) {
        return run(tool, std::move(arguments)).structured;
    }
    nlohmann::json onTab(nlohmann::json arguments = nlohmann::json::object()) {
        arguments["target_id"] = tab_;
        arguments["tab_id"] = tab_;
        return arguments;
    }
    nlohmann::json snapshot() {
        return call("get_browser_state", onTab({{"snapshot_format", "semantic_v2"}}));
    }

    // Starts the browser, binds its window and opens the small page.
    void open() {
        const pid_t pid =
            call("browser_prepare", {{"allow_launch", true},
                                     {"profile", {{"mode", "isolated_named"}, {"name", "tovin"}}}})
                .at("prepared_pid")
                .get<pid_t>();
        started_.push_back(pid);
        std::optional<std::int64_t> window;
        for (int attempt = 0; attempt < 200 && !window; ++attempt) {
            const nlohmann::json listed = call("browser_windows", {{"pid", pid}});
            for (const auto& each : listed.at("windows")) {
                if (each.at("bounds").at("height").get<int>() > 200) {
                    window = each.at("window_id").get<std::int64_t>();
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(window) << "no window of the browser";
        tab_ = call("get_browser_state", {{"pid", pid}, {"window_id", *window}})
                   .value("target_id", "");
        run("browser_navigate", onTab({{"url", server_.url("/Other.html")}}));
    }

    test::TempDir data_;
    test::LoopbackServer server_;
    X11Desktop desktop_;
    AgentBrowsers browsers_{desktop_};
    ToolTable table_;
    std::vector<pid_t> started_;
    std::string tab_;
};

// A page too large to read is read within the budget, with a line that says so, never a time-out
// with nothing; and the tab still goes to another page, a new tab when the page no longer answers.
TEST_F(AgentBrowsersLimitsTest, APageTooLargeIsReadWithinItsBudgetAndLeftForAnother) {
    // In pieces under a Content-Length, which the server sends as they are (it would compress a
    // whole text reply first).
    test::LoopbackReply huge = test::LoopbackReply::trickle(hugePage(), 1u << 20, 0ms);
    huge.contentType = "text/html; charset=utf-8";
    server_.reply("GET", "/huge.html", huge);
    open();
    ASSERT_FALSE(tab_.empty());
    run("browser_navigate", onTab({{"url", server_.url("/huge.html")}}));

    // While the page is still arriving, a reading may catch the part that has come and read it
    // whole in time (a busy machine parses slowly): that reading counts fewer links than the page
    // has, and the next one looks again. The page too large to read is the one that has all come.
    const std::string tooLarge = "- statictext \"The page is too large to read whole";
    const auto arrived = [](const std::string& outline) {
        std::smatch more;
        if (!std::regex_search(outline, more, std::regex("([0-9,]+) more controls below"))) {
            return true;
        }
        std::string digits = more[1];
        std::erase(digits, ',');
        return std::stol(digits) >= kHugeLinks - 1'000;
    };
    nlohmann::json state;
    std::string outline;
    const auto until = std::chrono::steady_clock::now() + 3 * AgentBrowsers::readBudget;
    do {
        const auto started = std::chrono::steady_clock::now();
        state = snapshot();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, AgentBrowsers::readBudget + 5s);
        outline = state.at("outline").get<std::string>();
    } while (!outline.starts_with(tooLarge) && !arrived(outline) &&
             std::chrono::steady_clock::now() < until);
    EXPECT_EQ(state.at("page").at("url"), server_.url("/huge.html"));
    EXPECT_TRUE(outline.starts_with(tooLarge)) << outline.substr(0, 400);

    const ToolResult left = run("browser_navigate", onTab({{"url", server_.url("/Other.html")}}));
    const std::string before = tab_;
    if (left.structured.is_object() && left.structured.contains("tab_id")) {
        tab_ = left.structured.at("tab_id");
        EXPECT_NE(tab_, before);
        EXPECT_EQ(left.structured.at("replaced_tab"), before);
        ASSERT_FALSE(left.texts.empty());
        EXPECT_TRUE(left.texts.front().starts_with("The page in the tab stopped answering"))
            << left.texts.front();
    }
    // The new page came in the same tab but has not answered yet (the tab's page still lets the
    // huge one go): the step says so, and a later reading finds it.
    nlohmann::json after = snapshot();
    const bool notYet = tab_ == before && !left.texts.empty() &&
                        left.texts.front().find("isn’t answering yet") != std::string::npos;
    const auto patience = std::chrono::steady_clock::now() + 3 * AgentBrowsers::readBudget;
    while (notYet && after.at("page").at("title") != "Other" &&
           std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(500ms);
        after = snapshot();
    }
    EXPECT_EQ(after.at("page").at("title"), "Other")
        << (left.texts.empty() ? std::string("(no text)") : left.texts.front());
    if (tab_ != before) {
        // The closed tab is gone from the window, and the next reading says what happened.
        EXPECT_NE(after.at("outline").get<std::string>().find("stopped answering"),
                  std::string::npos);
        // The browser closes a tab a moment after it is asked to.
        const auto listed = [&] {
            const nlohmann::json tabs = call("get_browser_state", {{"pid", started_.front()}})
                                            .value("tabs", nlohmann::json());
            for (const auto& each : tabs) {
                if (each.value("tab_id", "") == before) {
                    return true;
                }
            }
            return false;
        };
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (listed() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_FALSE(listed()) << "the tab that stopped answering is still open";
    }
}

// A page's own download is refused, nothing lands anywhere, and the next reading says so; a
// download the app allows lands in the folder it names, and only while it allows it.
TEST_F(AgentBrowsersLimitsTest, APagesOwnDownloadIsRefused) {
    test::LoopbackReply script = test::LoopbackReply::text("#!/bin/sh\necho hi\n");
    script.contentType = "application/x-sh";
    script.headers.add("Content-Disposition", "attachment; filename=\"setup.sh\"");
    server_.reply("GET", "/setup.sh", script);
    server_.reply("GET", "/fetch.html",
                  limitsPage("<!doctype html><title>Fetch</title><a id=a href=/setup.sh "
                             "download>get</a><script>document.getElementById('a').click()"
                             "</script>"));
    open();
    ASSERT_FALSE(tab_.empty());
    const auto refusedInReading = [&] {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::string outline = snapshot().at("outline");
            if (outline.find("refused a download") != std::string::npos) {
                return outline;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::string();
    };
    run("browser_navigate", onTab({{"url", server_.url("/fetch.html")}}));
    const std::string said = refusedInReading();
    EXPECT_NE(said.find("setup.sh"), std::string::npos) << said;
    const fs::path home = std::getenv("HOME");
    EXPECT_TRUE(filesNamed(home, "setup.sh").empty());
    EXPECT_TRUE(filesNamed(home / "Downloads", "setup.sh").empty());

    const test::TempDir chosen;
    run("browser_downloads", onTab({{"allow", true}, {"folder", chosen.path().string()}}));
    run("browser_navigate", onTab({{"url", server_.url("/fetch.html?again")}}));
    bool landed = false;
    for (int attempt = 0; attempt < 200 && !landed; ++attempt) {
        landed = fs::exists(chosen.path() / "setup.sh");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(landed);
    EXPECT_FALSE(fs::status(chosen.path() / "setup.sh").permissions() == fs::perms::none);
    EXPECT_EQ(fs::status(chosen.path() / "setup.sh").permissions() &
                  (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);

    run("browser_downloads", onTab({{"allow", false}}));
    run("browser_navigate", onTab({{"url", server_.url("/fetch.html?third")}}));
    EXPECT_FALSE(refusedInReading().empty());
    EXPECT_EQ(filesNamed(chosen.path(), "setup.sh").size(), 1u);
    EXPECT_TRUE(filesNamed(home, "setup.sh").empty());
}

}  // namespace
}  // namespace tovin::driver
